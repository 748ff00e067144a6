#include "engine/shutdown.h"

#include <cstdio>

#include "atpipe/atfile.h"
#include "engine/launcher.h"
#include "engine/livesessions.h"
#include "engine/metrics.h"
#include "engine/monitor.h"
#include "engine/shuttingdown.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "terminals/sessionoutput.h"

namespace {

// The session manager's grace time before its kill, and a second for the end to be handled.
constexpr int kStopWaitMs = 4000;

}  // namespace

void ShutDown() {
  CritSec lock;
  BeginShutDown();  // from here on nothing is started
  for (QueueEntry* e : scheduler.queueList()) {
    if (e->state == Running || e->state == MacroCHK)
      StopEntrySession(*e);
  }
  DosSleep(500);  // the stopped sessions end, and the monitor logs their ends
  // One that ignores the stop ends by the kill after the grace time, and a copy stopped earlier
  // by the pipe may still run: their ends are logged too.
  auto anyLive = []() TVX_REQUIRES(processLock) {
    for (QueueEntry* e : scheduler.queueList())
      if (HasLiveSession(*e))
        return true;
    return false;
  };
  for (int waited = 500; waited < kStopWaitMs && anyLive(); waited += 50)
    DosSleep(50);
  AR_ATLine(kAtFlush, "TERM");
  CloseTermQueue();
  WriteLastMetrics();
  ClearQueue(kClearBothLists);
  HandOffLiveRuns();
  LOG(kLogBoth, "Tavrix/2 OFFLINE - System ShutDown ...\n");
  fflush(nullptr);
}
