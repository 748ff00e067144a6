// A long reply made in pieces as its client takes it, so that no client's whole reply is held
// and the process lock is let go between two pieces: the walk over both entry lists that such
// a reply resumes, and the numbers of its records written without a format string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/critsec.h"

struct QueueEntry;

class PiecedReply {
 public:
  virtual ~PiecedReply() = default;
  // The records of up to most entries more, each message with its NUL, appended; false once
  // the last message was.
  virtual bool NextMessages(std::string& messages, size_t most) = 0;
};

// Entries in a piece: the lock is held for well under a millisecond, and a piece fills a
// client's socket several times over.
constexpr size_t kEntriesPerPiece = 2048;

// The whole reply, for a caller that holds the process lock throughout.
void AllReplies(PiecedReply& reply, std::vector<std::string>& replies) TVX_REQUIRES(processLock);

// The queue list, then the AT list, each from where the last piece stopped; entries changed
// between two pieces show as they are then.
class EntryWalk {
 public:
  enum Part { kQueueList, kAtList, kEnd };
  explicit EntryWalk(Part first = kQueueList) : part_(first) {}
  Part part() const { return part_; }
  // The entry whose records come next in the current part; none when the part is over.
  const QueueEntry* Current() TVX_REQUIRES(processLock);
  // The current entry's records were made.
  void Advance() TVX_REQUIRES(processLock);
  void NextPart();
  void End() { part_ = kEnd; }

 private:
  Part part_;
  const QueueEntry* next_ = nullptr;  // valid while EntriesFreed() is freedAt_
  uint32_t nextNo_ = 0;               // its number, to find it again otherwise
  bool resumed_ = false;              // next_ is set for the current part
  uint64_t freedAt_ = 0;
};

// value in decimal, with leading zeros to at least digits.
void AppendDecimal(std::string& out, uint64_t value, int digits = 1);
// As printf's "%d".
void AppendSigned(std::string& out, int64_t value);
