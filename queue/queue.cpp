#include "queue/queue.h"

const std::optional<std::string> QueueEntry::kNoText;

bool EntryExtras::Empty() const {
  return !comment && !macro && !atTime && posX == 0 && posY == 0 && sizeX == 0 && sizeY == 0 &&
         checkStart == 0;
}

template <typename Value, typename Field>
void QueueEntry::SetExtra(Field EntryExtras::*field, Value value, bool empty) {
  if (!extras_) {
    if (empty)
      return;
    extras_ = std::make_unique<EntryExtras>();
  }
  extras_.get()->*field = std::move(value);
  if (empty && extras_->Empty())
    extras_.reset();
}

void QueueEntry::SetComment(std::optional<std::string> text) {
  bool empty = !text;
  SetExtra(&EntryExtras::comment, std::move(text), empty);
}

void QueueEntry::SetMacro(std::optional<std::string> text) {
  bool empty = !text;
  SetExtra(&EntryExtras::macro, std::move(text), empty);
}

void QueueEntry::SetAtTime(std::optional<std::string> text) {
  bool empty = !text;
  SetExtra(&EntryExtras::atTime, std::move(text), empty);
}

void QueueEntry::SetPosition(int16_t x, int16_t y) {
  SetExtra(&EntryExtras::posX, x, x == 0 && y == 0);
  SetExtra(&EntryExtras::posY, y, x == 0 && y == 0);
}

void QueueEntry::SetSize(int16_t x, int16_t y) {
  SetExtra(&EntryExtras::sizeX, x, x == 0 && y == 0);
  SetExtra(&EntryExtras::sizeY, y, x == 0 && y == 0);
}

void QueueEntry::SetCheckStart(int64_t when) {
  SetExtra(&EntryExtras::checkStart, when, when == 0);
}

EntryList queueList;
EntryList atList;

namespace {

uint16_t scratchCounter;
QueueListHooks screen;

void Call(void (*hook)()) {
  if (hook)
    hook();
}

uint16_t& Counter(uint16_t (&counters)[3], int sessionType) {
  if (sessionType < PM || sessionType > VDM) {
    scratchCounter = 0;
    return scratchCounter;
  }
  return counters[sessionType - 1];
}

void ClearList(EntryList& list) {
  for (QueueEntry* e = list.head; e;) {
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
  for (QueueEntry* e = queueList.head; e; e = e->next)
    if (e->queueNo == number)
      return e;
  return nullptr;
}

void FreeQueue(QueueEntry* entry) {
  delete entry;
}

void ClearQueue(ListsToClear which) {
  if (which == kClearBothLists || which == kClearQueueList) {
    Call(screen.eraseArrow);
    Call(screen.resetView);
    ClearList(queueList);
  }
  if (which == kClearBothLists || which == kClearAtList)
    ClearList(atList);
  Call(screen.paintCounters);
}

void SetQueueListHooks(const QueueListHooks& hooks) {
  screen = hooks;
}

const QueueListHooks& QueueListPainters() {
  return screen;
}

void RenumberQueueList() {
  uint16_t number = 0;
  QueueEntry* prev = nullptr;
  for (QueueEntry* e = queueList.head; e; e = e->next) {
    e->queueNo = ++number;
    e->prev = prev;
    prev = e;
  }
  queueList.count = number;
}

void AppendAtEntry(QueueEntry* entry) {
  entry->next = nullptr;
  entry->prev = nullptr;
  QueueEntry** link = &atList.head;
  while (*link)
    link = &(*link)->next;
  *link = entry;
  entry->queueNo = ++atList.count;
}
