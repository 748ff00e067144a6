#include "atpipe/listreply.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <tuple>

#include "atpipe/atfile.h"
#include "common/wire.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "queue/due.h"
#include "queue/queue.h"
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

// The minute whose stamp the AT entry's time equals, when such a minute exists; a date written
// without leading zeros, or one that is not in the calendar, never meets the clock's stamp.
std::optional<DateTime> AtMinute(const std::string& atTime) {
  int month, day, year, hour, minute;
  char tail;
  int read =
      sscanf(atTime.c_str(), "%d/%d/%d\xFA%d:%d%c", &month, &day, &year, &hour, &minute, &tail);
  if (read != 5)
    return std::nullopt;
  using namespace std::chrono;
  // A negative or too large month or day gives a date that is not ok(), or one whose stamp
  // differs.
  year_month_day date{std::chrono::year{year + 1900},
                      std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (year < 0 || !date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return std::nullopt;
  DateTime t;
  t.year = static_cast<uint16_t>(year + 1900);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hours = static_cast<uint8_t>(hour);
  t.minutes = static_cast<uint8_t>(minute);
  if (MinuteStamp(t) != atTime)
    return std::nullopt;
  return t;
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
  EntryList& list = part_ == kQueueList ? queueList : atList;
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
    std::optional<DateTime> at = AtMinute(atTime);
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
    if (paused)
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
