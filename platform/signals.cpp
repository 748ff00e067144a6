#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/keyboard.h"
#include "platform/npipe.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

// A SIGINT ignored from the start (nohup, a script's background job) stays ignored, as the
// starter meant.
bool interruptIgnored = false;

// The kill signals and the terminal's resize, all taken by the signal thread.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  if (!interruptIgnored)
    sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGWINCH);
  return set;
}

void OnFileTooLarge(int) {}

void OnCrash(int sig) {
  if (TerminalAttached()) {
    static const char kClear[] = "\x1b[0m\x1b[H\x1b[2J";
    (void)!write(STDOUT_FILENO, kClear, sizeof kClear - 1);
  }
  TerminalRestore();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void BlockKillSignals() {
  struct sigaction old {};
  interruptIgnored = sigaction(SIGINT, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
  sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Past a file size limit a write fails as on a full disk instead of ending the program; a
  // handler rather than SIG_IGN, so that started programs get the default back.
  struct sigaction sa {};
  sa.sa_handler = OnFileTooLarge;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGXFSZ, &sa, nullptr);
}

void StartKillSignalThread(void (*onKill)(), void (*onReload)()) {
  std::thread([onKill, onReload] {
    sigset_t set = WatchedSignals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0)
        continue;
      if (sig == SIGWINCH) {
        OnTerminalResize();
      } else if (sig == SIGHUP && !TerminalAttached()) {
        onReload();
      } else {
        onKill();
      }
    }
  }).detach();
}

void OnTerminalResize() {
  TerminalReadSize();
  ScreenRepaint();
  KbdTerminalChanged();
}

void InstallCrashHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnCrash;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = static_cast<int>(SA_RESETHAND);  // an unsigned constant with the top bit set
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
}

void PlatformExit(int code) {
  ReleasePipeNames();
  fflush(nullptr);
  TerminalLeave();
  TerminalRestore();
  _exit(code);
}
