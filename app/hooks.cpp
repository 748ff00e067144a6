#include "app/hooks.h"

#include "app/fatal.h"
#include "atpipe/atfile.h"
#include "engine/launcher.h"
#include "engine/metrics.h"
#include "log/fatalexit.h"
#include "queue/queue.h"
#include "ui/mainscreen.h"

void RegisterHooks() {
  SetExitHook(ProgramExit);
  SetQueueListHooks(QueueListHooks{EraseArrow, ResetViewState, PaintCounters});
  SetAtStartHook(RunQueue);
  SetPauseHook(RefreshMetrics);
}
