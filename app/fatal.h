// The program's own end: shutdown once, the banner, the line of the code and its exit code.
// Registered as the exit hook of FatalExit at start-up, so it runs for every subsystem's
// FatalExit; callable from any thread, and a second caller waits while the first one ends the
// process.
#pragma once

#include "log/fatalexit.h"

[[noreturn]] void ProgramExit(int code, const char* detail);

// The process exit code of a fatal code.
int ExitCodeOf(int code);
