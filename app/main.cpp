// Tavrix: timed program execution.
#include "app/cmdline.h"
#include "app/fatal.h"
#include "app/hooks.h"
#include "app/startup.h"
#include "common/console.h"
#include "engine/clockthread.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "ui/keyloop.h"

namespace {
void OnKillSignal() {
  FatalExit(kExitNormal, "%s", "");
}

// A service manager's reload: the schedule edited in place, or the log rotated away. The log is
// opened by name for each line, so this note is the first line of a new one.
void OnReloadSignal() {
  LOG(kLogBoth, "NOTE: SIGHUP!  Rescaning DataFile, Reopening Log ...");
  RescanDataFileNow();
}
}  // namespace

int main(int argc, char** argv) {
  AnswerHelpAndVersion(argc, argv);
  LimitMemoryArenas();
  RegisterHooks();
  BlockKillSignals();
  InstallCrashHandler();
  bool headless = !TerminalAttach();
  if (!headless)
    KeyboardStart();
  StartKillSignalThread(OnKillSignal, OnReloadSignal);
  DosEnterCritSec();  // the main thread works under the process lock, like every thread
  ConTextBackground(0);
  ConHideCursor();
  ReadSwitches(argc, argv);
  // The journal's copy of the run, once the switches are read: a usage or a bad switch is none.
  if (headless)
    LogMirrorToStandardError(true);
  StartUp();
  KeyLoop();
}
