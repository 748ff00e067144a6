#include "log/fatalexit.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<ExitHook> exitHook{nullptr};
}  // namespace

void SetExitHook(ExitHook hook) { exitHook = hook; }

void FatalExit(int code, const char* format, ...) {
  char detail[80];
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  if (ExitHook hook = exitHook.load()) hook(code, detail);
  // Nobody registered how to end (or the hook came back): end without the program's exit path.
  fprintf(stderr, "FATAL: %d %s\n", code, detail);
  std::_Exit(code == kExitNormal ? 0 : 248);
}
