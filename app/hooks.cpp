/*
 * Joins the subsystems by storing function pointers; main calls it before the signal thread and
 * the switches, as either may end the program through ProgramExit.
 */
#include "app/hooks.h"

#include "app/fatal.h"
#include "app/support.h"
#include "atpipe/atfile.h"
#include "engine/launcher.h"
#include "engine/metrics.h"
#include "log/fatalexit.h"
#include "log/ownfile.h"
#include "log/pendingfile.h"
#include "queue/datfile.h"
#include "queue/launchhooks.h"
#include "queue/queue.h"
#include "ui/keyloop.h"
#include "ui/mainscreen.h"

void RegisterHooks() {
  SetExitHook(ProgramExit);
  SetQueueListHooks(QueueListHooks{EraseArrow, ResetViewState, PaintCounters,
                                   [] { PaintPage(nullptr); }, ShowReloadedList});
  // AR_ATLine serves here and as the pending writer below, so both routes share its waiting lines.
  SetAtFileHooks(AtFileHooks{[] { return OwnFileThere(kAtFile); }, LoadATFile, AR_ATLine});
  SetPendingAtWriter(AR_ATLine);
  SetLaunchHooks(LaunchHooks{RunQueue, StopEntrySession});
  SetPauseHook(RefreshMetrics);
  SetColorDialogHook([] { CallSupport(kColorDialog); });
}
