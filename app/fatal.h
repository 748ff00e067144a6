// The only way the process ends: shutdown once, the banner, the line of the code and its exit
// code. Callable from any thread; a second caller waits while the first one ends the process.
#pragma once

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

[[noreturn]] void FatalExit(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The process exit code of a fatal code.
int ExitCodeOf(int code);
