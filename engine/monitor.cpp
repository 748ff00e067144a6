#include "engine/monitor.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include "atpipe/atfile.h"
#include "engine/clockthread.h"
#include "engine/launcher.h"
#include "engine/livesessions.h"
#include "engine/runevent.h"
#include "engine/tellrunevent.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/runtimedir.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"
#include "queue/sessionindex.h"
#include "terminals/sessionoutput.h"

namespace {

// A shell reports a program killed by signal n as 128 + n.
constexpr uint16_t kSignalBase = 128;
constexpr uint16_t kLastSignal = 64;

// The one lookup of an end, through the index of running sessions: the entry that ran the
// session, in the list the launcher recorded it in; a session it did not record is looked for in
// the queue list, then the AT list.
QueueEntry* EntryThatRan(uint32_t sessionId, const LiveSession* live) TVX_REQUIRES(processLock) {
  EntryList& queueList = scheduler.queueList();
  EntryList& atList = scheduler.atList();
  if (live)
    return EntryOfSession(live->at ? atList : queueList, sessionId);
  QueueEntry* e = EntryOfSession(queueList, sessionId);
  return e ? e : EntryOfSession(atList, sessionId);
}

// What the end was: the launcher's record, or for a session it did not record the entry's state.
RunEvent EndEventOf(const TermElement& element, QueueEntry* e, const LiveSession* live) {
  bool at = live ? live->at : e && e->atTime().has_value();
  bool check = live ? live->macroCheck : e && !at && e->state == MacroCHK;
  RunMode mode = check ? kRunMacroCheck : kRunProgram;
  RunEventKind kind = check ? RunEventKind::kChecked : RunEventKind::kEnded;
  RunEvent event;
  if (e) {
    event = RunEventOf(kind, mode, *e);
  } else {
    event.kind = kind;
    event.mode = mode;
    event.at = at;
  }
  event.rc = element.result;
  event.sessionId = element.sessionId;
  event.processId = e ? e->processId : 0;
  event.outputRun = live ? live->run : e ? e->outputRun : 0;
  event.how = live && live->stopped ? RunHow::kStopped
              : element.result > kSignalBase && element.result <= kSignalBase + kLastSignal
                  ? RunHow::kSignal
                  : RunHow::kExit;
  return event;
}

// The entry leaves Running or MacroCHK and the counters follow. False when the end changes
// nothing that is told: an unrecorded session of an entry that neither runs nor checks.
bool ChangeStateForEnd(const RunEvent& event, QueueEntry* e, const LiveSession* live)
    TVX_REQUIRES(processLock) {
  if (!e) {
    // Deleted while it ran: its count goes all the same, so that nothing waits for it.
    if (live)
      ReleaseRunningCount(live->at ? scheduler.atList() : scheduler.queueList(), live->sessionType);
    return live != nullptr;
  }
  bool wasRunning = e->state == Running, wasChecking = e->state == MacroCHK;
  ForgetSession(*e);
  if (event.at) {
    MarkAtEnded(*e, event.rc);
    return true;
  }
  if (event.kind == RunEventKind::kChecked) {
    if (!live && !wasChecking)
      return false;
    MarkCheckEnded(*e);
    return true;
  }
  if (!live && !wasRunning)
    return false;
  e->lastDuration = static_cast<int32_t>(
      std::min<int64_t>(event.end > event.start ? event.end - event.start : 0, INT32_MAX));
  MarkRunEnded(*e, event.rc, live ? live->sessionType : e->sessionType);
  return true;
}

// What an end sets going: the program after a check that answered 1, and the AT list's
// rebuild once no AT session runs.
void FollowEnd(const RunEvent& event, QueueEntry* e, bool stillChecking) TVX_REQUIRES(processLock) {
  if (!e)
    return;
  if (event.kind == RunEventKind::kChecked && stillChecking && event.rc == 1)
    RunQueue(kRunProgram, e);
  if (event.at && NoneRunning(scheduler.atList())) {
    if (AtFileSettled()) {
      DatFile(kReadAtFile);
    } else {
      scheduler.MarkAtReloadPending();
    }
  }
}

}  // namespace

void HandleTermination(const TermElement& element) {
  CritSec lock;
  LiveSession recorded;
  const LiveSession* live = TakeLiveSession(element.sessionId, recorded) ? &recorded : nullptr;
  QueueEntry* e = EntryThatRan(element.sessionId, live);
  RunEvent event = EndEventOf(element, e, live);
  bool stillChecking = e && e->state == MacroCHK;
  if (ChangeStateForEnd(event, e, live))
    TellRunEvent(event);
  // Kept whatever became of its entry; after the history consumer has handed over its record.
  EndSessionOutput(event.outputRun);
  FollowEnd(event, e, stillChecking);
  NotePipeSessions();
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
