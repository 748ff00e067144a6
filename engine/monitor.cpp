#include "engine/monitor.h"

#include <chrono>
#include <thread>
#include <vector>

#include "atpipe/atfile.h"
#include "engine/clockthread.h"
#include "engine/endnotice.h"
#include "engine/launcher.h"
#include "engine/metrics.h"
#include "engine/notices.h"
#include "engine/runrecord.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/runtimedir.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/sessionindex.h"
#include "terminals/sessionoutput.h"
#include "ui/mainscreen.h"

namespace {

void Notify(uint16_t rc, QueueEntry* e, bool atEntry) {
  if (e->notifyUser != 1 && e->notifyUser != 2)
    return;
  if (e->notifyUser == 2 && e->expectedRc != rc) {
    if (atEntry) {
      LOG(kLogBoth, "AT #%03d %s RC should be %03d", e->queueNo, e->program.c_str(), e->expectedRc);
    } else {
      LOG(kLogBoth, "Queue #%03d RC should be %03d", e->queueNo, e->expectedRc);
    }
  }
  PostEndNotice(rc, *e);
  PostFailureNotice(*e, rc, DosGetEpochSeconds());
}

// live: what the session was counted as; none for a session the launcher did not record,
// which the entry's state then tells.
void QueueListEnd(QueueEntry* e, uint16_t rc, const LiveSession* live) {
  EndSessionOutput(e->outputRun);
  ForgetSession(*e);
  bool run = live ? !live->macroCheck : e->state == Running;
  bool check = live ? live->macroCheck : e->state == MacroCHK;
  if (run) {
    LOG(kLogBoth, "Queue #%03d %s Terminated, RC: %03d", e->queueNo, e->program.c_str(), rc);
    NoteRunEnded(*e, rc);
    MarkRunEnded(*e, rc, live ? live->sessionType : e->sessionType);
    PaintCounters();
    PaintState(e);
    Notify(rc, e, false);
  } else if (check) {
    bool checking = MarkCheckEnded(*e);
    PaintCounters();
    if (checking && rc == 1) {
      RunQueue(kRunProgram, e);
    } else {
      PaintState(e);
    }
  }
}

void AtListEnd(QueueEntry* e, uint16_t rc) {
  LOG(kLogBoth, "AT Queue #%03d Terminated, RC #%03d", e->queueNo, rc);
  NoteRunEnded(*e, rc);
  EndSessionOutput(e->outputRun);
  ForgetSession(*e);
  MarkAtEnded(*e, rc);
  PaintCounters();
  Notify(rc, e, true);
  if (NoneRunning(atList)) {
    if (AR_ATLine(kAtFlush, "Flush") == 1) {
      DatFile(kReadAtFile);
    } else {
      atReloadPending = 1;
    }
  }
}

}  // namespace

void HandleTermination(const TermElement& element) {
  CritSec lock;
  LiveSession live;
  bool recorded = TakeLiveSession(element.sessionId, live);
  RecordSessionEnd(element, recorded ? &live : nullptr);
  // Kept whatever became of its entry.
  if (recorded)
    EndSessionOutput(live.run);
  QueueEntry* q = EntryOfSession(queueList, element.sessionId);
  if (q)
    QueueListEnd(q, element.result, recorded && !live.at ? &live : nullptr);
  // The AT list is searched whether or not the queue list had the session.
  QueueEntry* a = EntryOfSession(atList, element.sessionId);
  if (a)
    AtListEnd(a, element.result);
  if (recorded && !(live.at ? a : q)) {
    // Its entry is gone (deleted while it ran): its count goes all the same, so that nothing
    // waits for it.
    ReleaseRunningCount(live.at ? atList : queueList, live.sessionType);
    PaintCounters();
  }
  NotePipeSessions();
  RefreshMetrics();
}

void CloseTermQueue() {
  if (DosCloseQueue() != 0)
    LOG(kLogBoth, "ERROR: Can't Close QUEUE!");
}

void DRQueue() {
  CritSec lock;
  uint16_t rc = DosCreateQueue(kTermQueueName, QUE_FIFO | QUE_CONVERT_ADDRESS);
  if (rc != 0) {
    LOG(kLogBoth, "DosCreateQueue() Failed! RC: %u", rc);
    // The usual cause: this user's other Tavrix holds the name.
    if (int holder = DosQueueHolder(kTermQueueName); holder > 0)
      SetFatalNote("Another Tavrix runs in %s: process %d", RuntimeDir().c_str(), holder);
    FatalExit(kFatalThread, "%s", "DRQueue()");
  }
  std::vector<TermElement> ended;
  for (;;) {
    if (DosReadQueueAll(ended) != 0) {
      // Closed by the shutdown: nothing more will come.
      WaitOutsideLock unlocked;
      for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
    // All the ends that came together, in their order, under one hold of the lock.
    for (const TermElement& element : ended)
      HandleTermination(element);
  }
}
