/*
 * Ends the process through the registered hook, or directly when there is none or it returns.
 */
#include "log/fatalexit.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/formatted.h"
#include "platform/critsec.h"
#include "platform/mutex.h"

namespace {
std::atomic<ExitHook> exitHook{nullptr};
// Taken after the process lock when both are needed; the opposite order could deadlock.
Mutex noteMutex TVX_ACQUIRED_AFTER(processLock);
std::string& note TVX_GUARDED_BY(noteMutex) = *new std::string;
}  // namespace

void SetFatalNote(const char* format, ...) {
  MutexLock lock(noteMutex);
  va_list args;
  va_start(args, format);
  note = FormattedList(format, args);
  va_end(args);
}

std::string FatalNote() {
  MutexLock lock(noteMutex);
  return note;
}

void SetExitHook(ExitHook hook) {
  exitHook = hook;
}

void FatalExit(int code, const char* format, ...) {
  // Room for 79 characters and the closing zero; longer text is cut.
  char detail[80];
  va_list args;
  va_start(args, format);
  vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  if (ExitHook hook = exitHook.load())
    hook(code, detail);
  // Nobody registered how to end (or the hook came back): end without the program's exit path.
  fprintf(stderr, "FATAL: %d %s\n", code, detail);
  if (std::string more = FatalNote(); !more.empty())
    fprintf(stderr, "%s\n", more.c_str());
  // Skips exit handlers and static destructors; each code but kExitNormal gives status 248.
  std::_Exit(code == kExitNormal ? 0 : 248);
}
