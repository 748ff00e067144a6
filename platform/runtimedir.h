// The user's runtime folder for the names that must be unique per user (the termination queue,
// the command pipe): $XDG_RUNTIME_DIR/tavrix, else /tmp/tavrix-UID. Created 0700; a folder
// that is not a real directory of this user with no access for others is refused.
#pragma once

#include <string>

// The folder, created when missing; empty when it cannot be had safely.
std::string RuntimeDir();
