// The only way the process ends, as every subsystem calls it: a fatal code and a short detail
// text. Ending the process (shutdown once, the banner, the exit code) is the program entry's
// work, so the program registers it here at start-up; the subsystems below it never call up.
#pragma once

#include <string>

enum FatalCode {
  kExitNormal = 0,
  kFatalFile = 1,
  kFatalMemory = 2,
  kFatalCommandLine = 3,
  kFatalThread = 4,
  kFatalPipe = 5,
  kFatalSupport = 6,
  kFatalMessage = 9,
  kExitUsage = 11,
};

[[noreturn]] void FatalExit(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A line that tells more about the fatal exit that follows (who holds what it needed); shown
// after the code's line. The latest one counts.
void SetFatalNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The note, empty when none was set.
std::string FatalNote();

// Ends the process for a code and its formatted detail (at most 79 characters); never returns.
using ExitHook = void (*)(int code, const char* detail);
void SetExitHook(ExitHook hook);
