// The calls that lower subsystems make upward, wired at start-up: how the process ends (the
// program entry), what the queue list's changes paint (the main screen) and who starts an AT
// line that is due at once (the launcher).
#pragma once

void RegisterHooks();
