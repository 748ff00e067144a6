#include "queue/runstate.h"

#include "queue/queue.h"
#include "queue/sessionindex.h"

void MarkStarted(QueueEntry& entry,
                 RunMode mode,
                 uint32_t sessionId,
                 uint32_t processId,
                 uint64_t outputRun,
                 int64_t now) {
  UnindexSession(entry.sessionId, &entry);
  entry.processId = processId;
  entry.sessionId = sessionId;
  entry.outputRun = outputRun;
  IndexSession(sessionId, entry.atTime() ? atList : queueList, &entry);
  if (mode == kRunProgram) {
    entry.lastStart = now;
    entry.state = Running;
    ++RunningCounter(entry.atTime() ? atList : queueList, entry.sessionType);
  } else {
    entry.SetCheckStart(now);
    entry.state = MacroCHK;
    ++RunningCounter(queueList, OS2);
  }
}

void MarkFailed(QueueEntry& entry) {
  entry.state = Failed;
}

bool SetSkipped(QueueEntry& entry, bool skipped) {
  if (entry.state == Running || (entry.skip == 1) == skipped)
    return false;
  entry.skip = skipped ? 1 : 0;
  entry.state = skipped ? Skipped : Ready;
  return true;
}

bool MarkStopping(QueueEntry& entry) {
  if (entry.state != Running)
    return false;
  entry.state = Ready;
  return true;
}

void MarkHeld(QueueEntry& entry) {
  entry.state = Held;
}

void ReleaseHeld(QueueEntry& entry) {
  entry.state = Ready;
}

void ForgetSession(QueueEntry& entry) {
  UnindexSession(entry.sessionId, &entry);
  entry.outputRun = 0;
  entry.sessionId = 0;
  entry.processId = 0;
}

void MarkRunEnded(QueueEntry& entry, uint16_t rc, int16_t countedType) {
  entry.lastRc = rc;
  if (entry.state == Running)
    entry.state = Ready;
  --RunningCounter(queueList, countedType);
}

bool MarkCheckEnded(QueueEntry& entry) {
  --RunningCounter(queueList, OS2);
  if (entry.state != MacroCHK)
    return false;
  entry.state = Ready;
  return true;
}

void MarkAtEnded(QueueEntry& entry, uint16_t rc) {
  entry.lastRc = rc;
  entry.state = Ended;
  --atList.count;
  --EntryCounter(atList, entry.sessionType);
  --RunningCounter(atList, entry.sessionType);
}

void ReleaseRunningCount(EntryList& list, int16_t countedType) {
  uint16_t& running = RunningCounter(list, countedType);
  if (running > 0)
    --running;
}

void RemoveAtEntry(QueueEntry** link) {
  QueueEntry* entry = *link;
  *link = entry->next;
  if (atList.tail == entry)
    atList.tail = nullptr;
  --atList.count;
  --EntryCounter(atList, entry->sessionType);
  FreeQueue(entry);
}

void RemoveQueueEntry(QueueEntry* entry) {
  if (entry->prev) {
    entry->prev->next = entry->next;
  } else {
    queueList.head = entry->next;
  }
  if (entry->next)
    entry->next->prev = entry->prev;
  --EntryCounter(queueList, entry->sessionType);
  --queueList.count;
  FreeQueue(entry);
  RenumberQueueList();
}
