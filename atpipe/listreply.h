// The LIST request's reply: what every entry is doing and when it runs next, as the server sees
// it, so that a client computes nothing but the time left. Formats in atpipe/protocol.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/critsec.h"

struct QueueEntry;

// Appends the records for both lists and the end record (inside the process lock).
void ListReply(std::vector<std::string>& replies);

// The same reply made in pieces, for a client that takes it as it comes: each piece under the
// process lock, from where the last one stopped (entries changed between two pieces show as
// they are then), every record against the minute of the request.
class ListReplyStream {
 public:
  ListReplyStream();
  // Up to `most` entries' records more; false once the end record was appended.
  bool Next(size_t most, std::vector<std::string>& replies);
  // The same as the pipe sends it: each reply with its NUL.
  bool NextMessages(std::string& messages);

 private:
  enum Part { kQueueList, kAtList, kEnd, kDone };
  // The entry whose records come next in the current part; none when the part is over.
  QueueEntry* Resume() TVX_REQUIRES(processLock);

  Part part_ = kQueueList;
  QueueEntry* next_ = nullptr;  // valid while EntriesFreed() is freedAt_
  uint32_t nextNo_ = 0;         // its number, to find it again otherwise
  bool resumed_ = false;        // next_ is set for the current part
  uint64_t freedAt_ = 0;
  int64_t nowSeconds_;
  DateTime now_, nextMinute_;
  std::vector<std::string> piece_;
};
