// The LIST request's reply: what every entry is doing and when it runs next, as the server sees
// it, so that a client computes nothing but the time left. Formats in atpipe/protocol.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atpipe/replypieces.h"
#include "platform/clock.h"
#include "platform/critsec.h"

// Appends the records for both lists and the end record (inside the process lock).
void ListReply(std::vector<std::string>& replies) TVX_REQUIRES(processLock);

// The same reply made in pieces, each under the process lock, every record against the minute
// of the request.
class ListReplyStream : public PiecedReply {
 public:
  ListReplyStream();
  bool NextMessages(std::string& messages, size_t most) override;

 private:
  void AppendQueueRecords(const QueueEntry& e, std::string& out) TVX_REQUIRES(processLock);
  void AppendAtRecord(const QueueEntry& e, std::string& out) TVX_REQUIRES(processLock);
  // The local time of a run's start; entries started together share one conversion.
  const DateTime& StartedAt(int64_t epochSeconds);

  EntryWalk walk_;
  int64_t nowSeconds_;
  DateTime now_, nextMinute_;
  struct Started {
    int64_t epochSeconds = -1;
    DateTime local;
  };
  Started started_[64];
};
