#include "atpipe/listreply.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <tuple>

#include "atpipe/atfile.h"
#include "atpipe/attime.h"
#include "common/wire.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "queue/due.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "ui/mainscreen.h"

namespace {

std::string MinuteText(const DateTime& t) {
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hours, t.minutes);
  return buf;
}

std::string SecondText(const DateTime& t) {
  char buf[8];
  snprintf(buf, sizeof buf, ":%02d", t.seconds);
  return MinuteText(t) + buf;
}

DateTime LocalAt(int64_t epochSeconds) {
  return ToDateTime(std::chrono::system_clock::from_time_t(static_cast<time_t>(epochSeconds)));
}

auto MinuteKey(const DateTime& t) {
  return std::tie(t.year, t.month, t.day, t.hours, t.minutes);
}

}  // namespace

// Entries in a piece: small enough that the lock is let go often, large enough that a piece
// fills a client's socket.
constexpr size_t kEntriesPerPiece = 512;

void ListReply(std::vector<std::string>& replies) {
  CritSec lock;
  ListReplyStream stream;
  while (stream.Next(SIZE_MAX, replies)) {
  }
}

ListReplyStream::ListReplyStream() {
  CritSec lock;
  nowSeconds_ = DosGetEpochSeconds();
  now_ = LocalAt(nowSeconds_);
  // The clock has examined the current minute already (it wakes at the boundary), so the next
  // chance is the minute after it. Local minutes begin with UTC minutes.
  nextMinute_ = LocalAt(nowSeconds_ - nowSeconds_ % 60 + 60);
}

QueueEntry* ListReplyStream::Resume() {
  EntryList& list = part_ == kQueueList ? scheduler.queueList() : scheduler.atList();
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

bool ListReplyStream::Next(size_t most, std::vector<std::string>& replies) {
  CritSec lock;
  const char FA = kFieldMark;
  char number[16];
  for (size_t n = 0; part_ == kQueueList && n < most; ++n) {
    const QueueEntry* e = Resume();
    if (!e) {
      part_ = kAtList;
      resumed_ = false;
      break;
    }
    std::optional<DateTime> due = NextRunMinute(*e, nextMinute_);
    snprintf(number, sizeof number, "%03d", e->queueNo);
    std::string record = std::string("Q") + FA + number + FA + std::to_string(e->state) + FA;
    record += (due ? MinuteText(*due) : "") + FA;
    record += (e->lastStart ? SecondText(LocalAt(e->lastStart)) : "") + FA;
    record += (e->lastRc >= 0 ? std::to_string(e->lastRc) : "") + FA;
    replies.push_back(record + e->program + FA + std::string(e->options()));
    if (e->lastDuration >= 0)
      replies.push_back(std::string("D") + FA + number + FA + std::to_string(e->lastDuration));
    next_ = e->next;
    nextNo_ = e->queueNo + 1u;
  }
  for (size_t n = 0; part_ == kAtList && n < most; ++n) {
    const QueueEntry* e = Resume();
    if (!e) {
      part_ = kEnd;
      break;
    }
    std::string atTime(e->atTime().value_or(""));
    std::optional<DateTime> at = AtRunMinute(atTime);
    bool ahead = at && MinuteKey(*at) > MinuteKey(now_);
    snprintf(number, sizeof number, "%03d", e->queueNo);
    std::string record = std::string("A") + FA + number + FA + std::to_string(e->state) + FA;
    if (atTime.find(FA) == std::string::npos)
      atTime += FA;  // always a date and a time field
    record += atTime + FA + (ahead ? MinuteText(*at) : "") + FA;
    replies.push_back(record + e->program + FA + std::string(e->options()));
    next_ = e->next;
    nextNo_ = e->queueNo + 1u;
  }
  if (part_ == kEnd) {
    if (scheduler.paused())
      replies.push_back(std::string("paused") + FA + "1");
    replies.push_back(SecondText(now_) + FA + kEodReply);
    part_ = kDone;
  }
  return part_ != kDone;
}

bool ListReplyStream::NextMessages(std::string& messages) {
  piece_.clear();
  bool more = Next(kEntriesPerPiece, piece_);
  for (const std::string& reply : piece_)
    messages.append(reply).push_back('\0');
  return more;
}
