#include "app/fatal.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "common/console.h"
#include "engine/shutdown.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/popup.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

std::atomic<bool> exiting{false};
std::atomic<std::thread::id> exitingThread{};
// Without a terminal: standard output for a normal end and the usage, standard error for a
// fatal exit, so that a service's journal and a script's 2> get the reason.
FILE* plainOut = stdout;

// Console text that also reaches plainOut as plain text when there is no terminal.
void Say(uint16_t color, const char* text) {
  ConTextColor(color);
  ConPuts(text);
  if (!TerminalAttached()) {
    for (const char* p = text; *p; ++p)
      if (*p != '\r')
        fputc(*p, plainOut);
  }
}

void Banner() {
  Say(15, "Tavrix/2 v1.20g Vodi for OS/2");
  Say(9, "     Timed Program Execution\r\n");
  Say(14, "Starts programs at set times; runs on Linux.\r\n");
  std::string build = std::string("Built ") + __DATE__ + " " + __TIME__ + "\r\n\n";
  Say(7, build.c_str());
}

void Usage() {
  Say(15, "USAGE:  Tavrix.EXE");
  Say(14, " <Optional Switches>\r\n\n");
  static constexpr const char* kSwitches[][2] = {
      {"/?", "   -  Usage Information\r\n"},
      {"/C-", "  -  Turn AT Command PIPE OFF, /P- = OFF.\r\n"},
      {"/L", "   -  Turn Loging On\r\n"},
      {"/M", "   -  Turn on MonoMode\r\n"},
      {"/P", "   -  Turn PM Monitor ON.\r\n"},
  };
  for (const auto& s : kSwitches) {
    Say(14, s[0]);
    Say(7, s[1]);
  }
}

const char* LineOf(int code) {
  switch (code) {
    case kFatalFile:
      return "FATAL:  Can't Create/Locate File [%s]\r\n";
    case kFatalMemory:
      return "FATAL:  Can't Allocate Memory in Function [%s]\r\n";
    case kFatalCommandLine:
      return "FATAL:  Command Line Option Error [ %s ]\r\n\n";
    case kFatalThread:
      return "FATAL:  Can't create Thread [ %s ]\r\n";
    case kFatalPipe:
      return "FATAL PipeError: %s";
    case kFatalSupport:
      return "FATAL:  Error with TVXSM.DLL!  %s";
    case kFatalMessage:
      return "FATAL:  %s\r\n";
    default:
      return nullptr;
  }
}

}  // namespace

int ExitCodeOf(int code) {
  switch (code) {
    case kExitNormal:
      return 0;
    case kFatalFile:
      return 252;
    case kFatalMemory:
      return 251;
    case kFatalCommandLine:
      return 250;
    case kFatalThread:
      return 253;
    case kFatalPipe:
      return 254;
    case kFatalSupport:
      return 249;
    case kFatalMessage:
      return 248;
    case kExitUsage:
      return 0;
    default:
      return 248;
  }
}

void ProgramExit(int code, const char* detail) {
  bool first = !exiting.exchange(true);
  if (first) {
    exitingThread = std::this_thread::get_id();
    ShutDown();
  } else if (exitingThread.load() != std::this_thread::get_id()) {
    // Another thread is ending the process; let it have the lock and wait for the end.
    WaitOutsideLock unlocked;
    for (;;)
      std::this_thread::sleep_for(std::chrono::hours(1));
  }
  // First caller, or a fatal error inside the shutdown: end without running it again.

  CritSec lock;
  // The process ends with the lock held: what the shutdown logged is written first.
  FlushLogMirror();
  plainOut = code == kExitNormal || code == kExitUsage ? stdout : stderr;
  VioDropPopUp();  // an end notice of another thread must not hide the banner
  ConTextColor(7);
  ConTextBackground(0);
  ConClear();
  Banner();
  if (code == kExitNormal) {
    ConGotoXY(1, 4);
    PlatformExit(0);
  }
  bool lineOpen = false;
  if (const char* line = LineOf(code)) {
    char text[200];  // the longest line with the longest detail (79 bytes) fits
    if (snprintf(text, sizeof text, line, detail) > 0) {
      Say(12, text);
      lineOpen = text[strlen(text) - 1] != '\n';
    }
  }
  if (std::string note = FatalNote(); !note.empty())
    Say(12, ((lineOpen ? "\r\n" : "") + note + "\r\n").c_str());
  if (code == kFatalCommandLine || code == kExitUsage)
    Usage();
  PlatformExit(ExitCodeOf(code));
}
