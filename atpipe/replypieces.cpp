#include "atpipe/replypieces.h"

#include "queue/queue.h"
#include "queue/schedulerstate.h"

void AllReplies(PiecedReply& reply, std::vector<std::string>& replies) {
  std::string messages;
  for (bool more = true; more;) {
    messages.clear();
    more = reply.NextMessages(messages, SIZE_MAX);
    for (size_t at = 0; at < messages.size();) {
      size_t end = messages.find('\0', at);
      replies.emplace_back(messages, at, end - at);
      at = end + 1;
    }
  }
}

const QueueEntry* EntryWalk::Current() {
  if (part_ == kEnd)
    return nullptr;
  const EntryList& list = part_ == kQueueList ? scheduler.queueList() : scheduler.atList();
  if (!resumed_) {
    resumed_ = true;
    freedAt_ = EntriesFreed();
    return next_ = list.head;
  }
  if (next_ && EntriesFreed() != freedAt_) {
    // Entries went meanwhile: found again by number (the queue list's are 1..n, the AT
    // list's grow along it).
    freedAt_ = EntriesFreed();
    next_ = list.head;
    while (next_ && next_->queueNo < nextNo_)
      next_ = next_->next;
  }
  return next_;
}

void EntryWalk::Advance() {
  nextNo_ = next_->queueNo + 1u;
  next_ = next_->next;
}

void EntryWalk::NextPart() {
  part_ = part_ == kQueueList ? kAtList : kEnd;
  resumed_ = false;
  next_ = nullptr;
}

void AppendDecimal(std::string& out, uint64_t value, int digits) {
  char text[24];
  char* at = text + sizeof text;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || text + sizeof text - at < digits);
  out.append(at, static_cast<size_t>(text + sizeof text - at));
}

void AppendSigned(std::string& out, int64_t value) {
  if (value < 0)
    out += '-';
  AppendDecimal(out, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
}
