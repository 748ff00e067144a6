#include "queue/sessionindex.h"

#include <unordered_map>

#include "queue/queue.h"

namespace {

std::unordered_map<uint32_t, QueueEntry*>& entryOfSession =
    *new std::unordered_map<uint32_t, QueueEntry*>;

}  // namespace

void IndexSession(QueueEntry& entry) {
  if (entry.sessionId != 0)
    entryOfSession[entry.sessionId] = &entry;
}

void UnindexSession(const QueueEntry& entry) {
  auto it = entryOfSession.find(entry.sessionId);
  if (it != entryOfSession.end() && it->second == &entry)
    entryOfSession.erase(it);
}

QueueEntry* EntryOfSession(const EntryList& list, uint32_t sessionId) {
  auto it = entryOfSession.find(sessionId);
  if (sessionId == 0 || it == entryOfSession.end())
    return nullptr;
  QueueEntry* entry = it->second;
  // An AT entry is the one with a run time; the queue list has none.
  return entry->atTime().has_value() == (&list == &atList) ? entry : nullptr;
}
