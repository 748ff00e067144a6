// The user's runtime folder for the names that must be unique per user (the termination queue,
// the command pipe): $XDG_RUNTIME_DIR/tavrix, else /tmp/tavrix-UID. Created 0700. It is used
// only when it is a real folder of this user that nobody else can enter, inside a folder of
// this user or of root that nobody else can change (unless sticky, as /tmp is).
#pragma once

#include <sys/stat.h>

#include <string>

// The folder, created when missing; empty when it cannot be had safely.
std::string RuntimeDir();

// What keeps the runtime folder from use, as "PATH: WHY"; empty when it is fine.
std::string RuntimeDirProblem();

// Why a folder with this status cannot hold the names ("not a folder", "owned by another
// user", "open to other users"); empty when it can. The folder that holds it may belong to
// root and be open to others when it is sticky.
std::string FolderFault(const struct stat& st, uid_t user, bool holder);
