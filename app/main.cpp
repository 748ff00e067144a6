// Tavrix: timed program execution.
#include "app/cmdline.h"
#include "app/fatal.h"
#include "app/hooks.h"
#include "app/startup.h"
#include "common/console.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/memory.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "ui/keyloop.h"

namespace {
void OnKillSignal() { FatalExit(kExitNormal, "%s", ""); }
}  // namespace

int main(int argc, char** argv) {
  AnswerHelpAndVersion(argc, argv);
  LimitMemoryArenas();
  RegisterHooks();
  BlockKillSignals();
  InstallCrashHandler();
  if (TerminalAttach()) KeyboardStart();
  StartKillSignalThread(OnKillSignal);
  DosEnterCritSec();  // the main thread works under the process lock, like every thread
  ConTextBackground(0);
  ConHideCursor();
  ReadSwitches(argc, argv);
  StartUp();
  KeyLoop();
}
