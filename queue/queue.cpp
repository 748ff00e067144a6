/*
 * Keeps the lists of queue entries and the optional values of an entry. Each setter asks ExtrasFor
 * for the extras, writes, and lets DropEmptyExtras give the memory back, so an entry without such
 * values carries only a null pointer. The list functions work on the scheduler's two lists under
 * the process lock. Entries are released through FreeQueue, which calls UnindexSession and
 * LeaveStartLine before the delete.
 */
#include "queue/queue.h"

#include "queue/schedulerstate.h"
#include "queue/sessionindex.h"
#include "queue/waitingstarts.h"

// None comes back only when there are no extras and the new value is empty; the setters then have
// nothing to do.
EntryExtras* QueueEntry::ExtrasFor(bool emptyValue) {
  if (!extras_ && !emptyValue)
    extras_ = std::make_unique<EntryExtras>();
  return extras_.get();
}

void QueueEntry::DropEmptyExtras() {
  if (extras_ && extras_->Empty())
    extras_.reset();
}

void QueueEntry::SetText(EntryExtras::Text which, std::optional<std::string_view> text) {
  if (EntryExtras* extras = ExtrasFor(!text)) {
    extras->Set(which, text);
    DropEmptyExtras();
  }
}

void QueueEntry::SetPosition(int16_t x, int16_t y) {
  if (EntryExtras* extras = ExtrasFor(x == 0 && y == 0)) {
    extras->posX = x, extras->posY = y;
    DropEmptyExtras();
  }
}

void QueueEntry::SetSize(int16_t x, int16_t y) {
  if (EntryExtras* extras = ExtrasFor(x == 0 && y == 0)) {
    extras->sizeX = x, extras->sizeY = y;
    DropEmptyExtras();
  }
}

void QueueEntry::SetCheckStart(int64_t when) {
  if (EntryExtras* extras = ExtrasFor(when == 0)) {
    extras->checkStart = when;
    DropEmptyExtras();
  }
}

namespace {

uint16_t scratchCounter;
QueueListHooks screen;

void Call(void (*hook)()) {
  if (hook)
    hook();
}

uint16_t& Counter(uint16_t (&counters)[3], int sessionType) {
  if (sessionType < PM || sessionType > VDM) {
    // Zeroed at each request, so an unknown type reads as 0 and whatever a caller adds is lost.
    // The known types 1 to 3 map to slots 0 to 2.
    scratchCounter = 0;
    return scratchCounter;
  }
  return counters[sessionType - 1];
}

void ClearList(EntryList& list) TVX_REQUIRES(processLock) {
  for (QueueEntry* e = list.head; e;) {
    // Read before the entry is freed, as e->next is gone afterwards.
    QueueEntry* next = e->next;
    FreeQueue(e);
    e = next;
  }
  list = EntryList{};
}

}  // namespace

uint16_t& EntryCounter(EntryList& list, int sessionType) {
  return Counter(list.entryCount, sessionType);
}

uint16_t& RunningCounter(EntryList& list, int sessionType) {
  return Counter(list.runningCount, sessionType);
}

bool NoneRunning(const EntryList& list) {
  return list.runningCount[0] == 0 && list.runningCount[1] == 0 && list.runningCount[2] == 0;
}

QueueEntry* FindQueue(uint16_t number) {
  for (QueueEntry* e : scheduler.queueList())
    if (e->queueNo == number)
      return e;
  return nullptr;
}

namespace {
uint64_t entriesFreed = 0;
}  // namespace

uint64_t EntriesFreed() {
  return entriesFreed;
}

void FreeQueue(QueueEntry* entry) {
  ++entriesFreed;
  UnindexSession(entry->sessionId, entry);
  LeaveStartLine(entry);
  delete entry;
}

void ClearQueue(ListsToClear which) {
  if (which == kClearBothLists || which == kClearQueueList) {
    Call(screen.eraseArrow);
    Call(screen.resetView);
    ClearList(scheduler.queueList());
  }
  if (which == kClearBothLists || which == kClearAtList)
    ClearList(scheduler.atList());
  Call(screen.paintCounters);
}

void SetQueueListHooks(const QueueListHooks& hooks) {
  screen = hooks;
}

const QueueListHooks& QueueListPainters() {
  return screen;
}

void RenumberQueueList() {
  EntryList& list = scheduler.queueList();
  uint16_t number = 0;
  QueueEntry* prev = nullptr;
  for (QueueEntry* e : list) {
    e->queueNo = ++number;
    e->prev = prev;
    prev = e;
  }
  list.count = number;
}

void AppendAtEntry(QueueEntry* entry) {
  entry->next = nullptr;
  entry->prev = nullptr;
  EntryList& list = scheduler.atList();
  QueueEntry* last = list.tail;
  // RemoveAtEntry clears the tail when it takes the last entry; the walk then starts at the head
  // to find the end. With a tail set it stops after one step.
  for (QueueEntry* e = last ? last : list.head; e; e = e->next)
    last = e;
  (last ? last->next : list.head) = entry;
  list.tail = entry;
  entry->queueNo = ++list.count;
}
