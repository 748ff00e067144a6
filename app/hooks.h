// The calls that lower subsystems make upward, wired at start-up: how the process ends (the
// program entry), what the queue list's changes paint (the main screen), the AT file that the
// data file's reload and the pending removals go through, the launcher that the console's keys,
// the pipe and an AT line due at once start and stop entries with, and the colour dialog.
#pragma once

void RegisterHooks();
