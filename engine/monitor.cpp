#include "engine/monitor.h"

#include <chrono>
#include <thread>

#include "app/fatal.h"
#include "atpipe/atfile.h"
#include "common/console.h"
#include "engine/clockthread.h"
#include "engine/launcher.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/popup.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "terminals/sessionoutput.h"
#include "ui/mainscreen.h"

namespace {

QueueEntry* FindSession(EntryList& list, uint32_t sessionId) {
  for (QueueEntry* e = list.head; e; e = e->next)
    if (e->sessionId == sessionId) return e;
  return nullptr;
}

void Notify(uint16_t rc, QueueEntry* e, bool atEntry) {
  if (e->notifyUser != 1 && e->notifyUser != 2) return;
  if (e->notifyUser == 2 && e->expectedRc != rc) {
    if (atEntry) {
      LOG(1, "AT #%03d %s RC should be %03d", e->queueNo, e->program.c_str(), e->expectedRc);
    } else {
      LOG(1, "Queue #%03d RC should be %03d", e->queueNo, e->expectedRc);
    }
  }
  EndNotice(rc, e);
}

void QueueListEnd(QueueEntry* e, uint16_t rc) {
  EndSessionOutput(e->outputRun);
  e->outputRun = 0;
  e->sessionId = 0;
  e->processId = 0;
  if (e->state == Running) {
    e->lastRc = rc;
    LOG(1, "Queue #%03d %s Terminated, RC: %03d", e->queueNo, e->program.c_str(), rc);
    e->state = Ready;
    --RunningCounter(queueList, e->sessionType);
    PaintCounters();
    PaintState(e);
    Notify(rc, e, false);
  } else if (e->state == MacroCHK) {
    --RunningCounter(queueList, OS2);  // the check was counted there
    PaintCounters();
    e->state = Ready;
    if (rc == 1) {
      RunQueue(0, e);
    } else {
      PaintState(e);
    }
  }
}

void AtListEnd(QueueEntry* e, uint16_t rc) {
  LOG(1, "AT Queue #%03d Terminated, RC #%03d", e->queueNo, rc);
  e->lastRc = rc;
  e->state = Ended;
  EndSessionOutput(e->outputRun);
  e->outputRun = 0;
  e->sessionId = 0;
  e->processId = 0;
  --atList.count;
  --EntryCounter(atList, e->sessionType);
  --RunningCounter(atList, e->sessionType);
  PaintCounters();
  Notify(rc, e, true);
  if (NoneRunning(atList)) {
    if (AR_ATLine(0, "Flush") == 1) {
      DatFile(2);
    } else {
      atReloadPending = 1;
    }
  }
}

}  // namespace

void HandleTermination(const TermElement& element) {
  CritSec lock;
  if (QueueEntry* e = FindSession(queueList, element.sessionId)) QueueListEnd(e, element.result);
  // The notice waits outside the lock, and a reload may have come meanwhile: search again.
  if (QueueEntry* e = FindSession(atList, element.sessionId)) AtListEnd(e, element.result);
}

void PaintEndNotice(uint16_t rc, const QueueEntry* e) {
  CritSec lock;
  ConTextColor(15);
  ConGotoXY(15, 8);
  ConPutch(0xC9);
  ConPutch(0xCD);
  ConPutch(0xCD);
  ConPuts("[ Tavrix/2 ]");
  for (int i = 0; i < 34; ++i) ConPutch(0xCD);
  ConPutch(0xBB);
  ConGotoXY(15, 9);
  ConPutch(0xBA);
  ConPrintf("%48s", "");
  ConPutch(0xBA);
  ConGotoXY(15, 10);
  ConPutch(0xC8);
  for (int i = 0; i < 48; ++i) ConPutch(0xCD);
  ConPutch(0xBC);
  ConGotoXY(17, 9);
  ConPrintf("Queue #%03d ", e->queueNo);
  ConPutsUser(e->program);
  if (e->notifyUser == 2) ConTextColor(12);
  ConGotoXY(56, 9);
  ConPrintf("RC: %03d", rc);
}

int EndNotice(uint16_t rc, const QueueEntry* entry) {
  CritSec lock;
  ConsoleMark mark = ConNote();
  ConHideCursor();
  if (VioPopUp(VP_NOWAIT | VP_TRANSPARENT) != 0 && VioPopUp(VP_NOWAIT | VP_OPAQUE) != 0) {
    ConRestore(mark);
    return 1;
  }
  PaintEndNotice(rc, entry);
  for (int i = 0; i < 10 && !ConKeyWaiting(); ++i) DosSleep(500);
  VioEndPopUp();
  ConRestore(mark);
  return 0;
}

void CloseTermQueue() {
  if (DosCloseQueue() != 0) LOG(1, "ERROR: Can't Close QUEUE!");
}

void DRQueue() {
  CritSec lock;
  uint16_t rc = DosCreateQueue(kTermQueueName, QUE_FIFO | QUE_CONVERT_ADDRESS);
  if (rc != 0) {
    LOG(1, "DosCreateQueue() Failed! RC: %u", rc);
    FatalExit(kFatalThread, "%s", "DRQueue()");
  }
  for (;;) {
    TermElement element{};
    if (DosReadQueue(element) != 0) {
      // Closed by the shutdown: nothing more will come.
      WaitOutsideLock unlocked;
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    HandleTermination(element);
  }
}
