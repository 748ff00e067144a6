/*
 * Connects lower subsystems to the screen, launcher, AT file and program exit through function
 * slots, and logs run output that could not be kept. main calls it before the signal thread and
 * StartUp begin, so a FatalExit from either already reaches ProgramExit.
 */
#include "app/hooks.h"

#include <cerrno>
#include <string>

#include "app/fatal.h"
#include "app/support.h"
#include "atpipe/atfile.h"
#include "engine/launcher.h"
#include "engine/metrics.h"
#include "engine/tellrunevent.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "log/ownfile.h"
#include "log/pendingfile.h"
#include "queue/datfile.h"
#include "queue/launchhooks.h"
#include "queue/queue.h"
#include "terminals/sessionoutput.h"
#include "ui/keyloop.h"
#include "ui/mainscreen.h"
#include "ui/sessionview.h"

namespace {

// A run's output is lost, never a schedule line or a log line.
void LinkLeftAlone(const std::string&) {
  LOG(kLogBoth, "ERROR: A link in '%s' left alone!", KeptOutputRoot().c_str());
}

void OutputNotKept(const std::string& folder, int error) {
  LOG(kLogBoth, "ERROR: Output of %s not kept! RC: %d", folder.c_str(), error);
  // ELOOP reports trouble with symbolic links, so a second line about the link follows; other
  // errors get just the first.
  if (error == ELOOP)
    LinkLeftAlone(folder);
}

}  // namespace

void RegisterHooks() {
  SetExitHook(ProgramExit);
  SetQueueListHooks(QueueListHooks{EraseArrow, ResetViewState, PaintCounters,
                                   [] { PaintPage(nullptr); }, ShowReloadedList});
  SetAtFileHooks(AtFileHooks{[] { return OwnFileThere(kAtFile); }, LoadATFile, AR_ATLine});
  // The same writer as in the AT file hooks, so both routes share its pending lists and lock.
  SetPendingAtWriter(AR_ATLine);
  SetLaunchHooks(LaunchHooks{RunQueue, StopEntrySession});
  SetPauseHook(RefreshMetrics);
  SetColorDialogHook([] { CallSupport(kColorDialog); });
  SetForegroundStartHook(BringToFront);
  SetKeepFailedHook(OutputNotKept);
  SetLinkPassedHook(LinkLeftAlone);
}
