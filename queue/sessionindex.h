// Entries by the session they run, so that an end finds its entry without a walk of the lists:
// MarkStarted and ForgetSession keep it, and an entry freed while it is indexed leaves it. It
// reads no entry: callers say the session and the list. Caller holds the process lock.
#pragma once

#include <cstdint>

struct EntryList;
struct QueueEntry;

// Under sessionId (none for 0), in list; a later entry of the same id takes the place.
void IndexSession(uint32_t sessionId, const EntryList& list, QueueEntry* entry);
// Takes out sessionId when entry is the one indexed under it.
void UnindexSession(uint32_t sessionId, const QueueEntry* entry);
// The entry of list (the queue list or the AT list) whose session this is, or none.
QueueEntry* EntryOfSession(const EntryList& list, uint32_t sessionId);
