/*
 * Moves entries between run states and keeps the running counters and the session index in step.
 * MarkStarted counts a run up and indexes its session; the function for that kind of end counts it
 * down, and ForgetSession clears the ids. Stopping changes only the entry's state, since its
 * session is still running.
 */
#include "queue/runstate.h"

#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "queue/sessionindex.h"

void MarkStarted(QueueEntry& entry,
                 RunMode mode,
                 uint32_t sessionId,
                 uint32_t processId,
                 uint64_t outputRun,
                 int64_t now) {
  // Must come before sessionId is overwritten: the index is keyed by the old id, and FreeQueue
  // later removes only the current one, so a leftover would point at a freed entry.
  UnindexSession(entry.sessionId, &entry);
  entry.processId = processId;
  entry.sessionId = sessionId;
  entry.outputRun = outputRun;
  IndexSession(sessionId, scheduler.ListOf(entry), &entry);
  if (mode == kRunProgram) {
    entry.lastStart = now;
    entry.state = Running;
    ++RunningCounter(scheduler.ListOf(entry), entry.sessionType);
  } else {
    entry.SetCheckStart(now);
    entry.state = MacroCHK;
    ++RunningCounter(scheduler.queueList(), OS2);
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
  // The running count stays up until the session ends and MarkRunEnded takes it down.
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
  --RunningCounter(scheduler.queueList(), countedType);
}

bool MarkCheckEnded(QueueEntry& entry) {
  --RunningCounter(scheduler.queueList(), OS2);
  if (entry.state != MacroCHK)
    return false;
  entry.state = Ready;
  return true;
}

void MarkAtEnded(QueueEntry& entry, uint16_t rc) {
  entry.lastRc = rc;
  entry.state = Ended;
  EntryList& atList = scheduler.atList();
  --atList.count;
  --EntryCounter(atList, entry.sessionType);
  --RunningCounter(atList, entry.sessionType);
}

void ReleaseRunningCount(EntryList& list, int16_t countedType) {
  uint16_t& running = RunningCounter(list, countedType);
  // The count is unsigned: 0 less 1 would wrap to 65535.
  if (running > 0)
    --running;
}

void RemoveAtEntry(QueueEntry** link) {
  QueueEntry* entry = *link;
  *link = entry->next;
  EntryList& atList = scheduler.atList();
  // With single links the entry before is not known here, so AppendAtEntry finds the new end by a
  // walk.
  if (atList.tail == entry)
    atList.tail = nullptr;
  --atList.count;
  --EntryCounter(atList, entry->sessionType);
  FreeQueue(entry);
}

void RemoveQueueEntry(QueueEntry* entry) {
  EntryList& queueList = scheduler.queueList();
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
  // Removing 2 from 1, 2, 3 turns the old 3 into 2, so a number kept from before may name another
  // entry.
  RenumberQueueList();
}
