/*
 * A hash map from session id to entry and list, where id 0 means no session and is never stored.
 */
#include "queue/sessionindex.h"

#include <unordered_map>

namespace {

struct Indexed {
  QueueEntry* entry;
  const EntryList* list;
};

// Never destroyed, so it stays usable while other statics are torn down at exit.
std::unordered_map<uint32_t, Indexed>& entryOfSession = *new std::unordered_map<uint32_t, Indexed>;

}  // namespace

void IndexSession(uint32_t sessionId, const EntryList& list, QueueEntry* entry) {
  if (sessionId != 0)
    entryOfSession[sessionId] = Indexed{entry, &list};
}

void UnindexSession(uint32_t sessionId, const QueueEntry* entry) {
  auto it = entryOfSession.find(sessionId);
  // A later entry may have taken the id; its record must survive the earlier one's leaving.
  if (it != entryOfSession.end() && it->second.entry == entry)
    entryOfSession.erase(it);
}

QueueEntry* EntryOfSession(const EntryList& list, uint32_t sessionId) {
  auto it = entryOfSession.find(sessionId);
  if (sessionId == 0 || it == entryOfSession.end() || it->second.list != &list)
    return nullptr;
  return it->second.entry;
}
