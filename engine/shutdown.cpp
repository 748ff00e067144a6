#include "engine/shutdown.h"

#include <cstdio>

#include "atpipe/atfile.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "queue/queue.h"
#include "terminals/sessionoutput.h"

void ShutDown() {
  CritSec lock;
  BeginShutDown();  // from here on nothing is started
  for (QueueEntry* e = queueList.head; e; e = e->next) {
    if (e->state == Running || e->state == MacroCHK) StopEntrySession(*e);
  }
  DosSleep(500);  // the stopped sessions end, and the monitor logs their ends
  AR_ATLine(0, "TERM");
  CloseTermQueue();
  ClearQueue(0);
  HandOffLiveRuns();
  LOG(1, "Tavrix/2 OFFLINE - System ShutDown ...\n");
  fflush(nullptr);
}
