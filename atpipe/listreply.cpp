/*
 * Builds the LIST reply as NUL-ended records, for the queue list and then the AT list. The
 * constructor fixes the time of the request, and each NextMessages call takes the process lock,
 * goes on from where walk_ stands and appends a limited number of entries. The call that reaches
 * the end adds the closing records and answers false. ListReply drains the same stream at once, so
 * whole and pieced replies share their format.
 */
#include "atpipe/listreply.h"

#include <chrono>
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

// "YYYY-MM-DD HH:MM"
void AppendMinute(std::string& out, const DateTime& t) {
  AppendDecimal(out, t.year, 4);
  out += '-';
  AppendDecimal(out, t.month, 2);
  out += '-';
  AppendDecimal(out, t.day, 2);
  out += ' ';
  AppendDecimal(out, t.hours, 2);
  out += ':';
  AppendDecimal(out, t.minutes, 2);
}

// "YYYY-MM-DD HH:MM:SS"
void AppendSecond(std::string& out, const DateTime& t) {
  AppendMinute(out, t);
  out += ':';
  AppendDecimal(out, t.seconds, 2);
}

DateTime LocalAt(int64_t epochSeconds) {
  return ToDateTime(std::chrono::system_clock::from_time_t(static_cast<time_t>(epochSeconds)));
}

// The tuple holds references, so both dates must outlive the comparison. Seconds are left out on
// purpose: entries are due by the minute.
auto MinuteKey(const DateTime& t) {
  return std::tie(t.year, t.month, t.day, t.hours, t.minutes);
}

void AppendNumberField(std::string& out, const char* kind, const QueueEntry& e) {
  out.append(kind) += kFieldMark;
  AppendDecimal(out, e.queueNo, 3);
  out += kFieldMark;
  AppendDecimal(out, e.state);
  out += kFieldMark;
}

void AppendCommand(std::string& out, const QueueEntry& e) {
  (out += e.program) += kFieldMark;
  out.append(e.options()) += '\0';
}

}  // namespace

// The caller holds the process lock already and the stream takes it again, so this relies on
// CritSec being able to nest.
void ListReply(std::vector<std::string>& replies) {
  ListReplyStream stream;
  AllReplies(stream, replies);
}

ListReplyStream::ListReplyStream() {
  CritSec lock;
  // The clock is read once for the whole reply. At second 125 the next minute begins at 125 - 5 +
  // 60 = 180.
  nowSeconds_ = DosGetEpochSeconds();
  now_ = LocalAt(nowSeconds_);
  // The clock has examined the current minute already (it wakes at the boundary), so the next
  // chance is the minute after it. Local minutes begin with UTC minutes.
  nextMinute_ = LocalAt(nowSeconds_ - nowSeconds_ % 60 + 60);
}

const DateTime& ListReplyStream::StartedAt(int64_t epochSeconds) {
  // Start times 64 seconds apart, such as 1000 and 1064, share slot 40 and replace each other. The
  // returned reference therefore holds only until the next call.
  Started& slot = started_[static_cast<uint64_t>(epochSeconds) % std::size(started_)];
  if (slot.epochSeconds != epochSeconds)
    slot = {epochSeconds, LocalAt(epochSeconds)};
  return slot.local;
}

void ListReplyStream::AppendQueueRecords(const QueueEntry& e, std::string& out) {
  AppendNumberField(out, "Q", e);
  // An entry without a next run leaves this field empty, as do a zero start time and a negative
  // return code below; the marks still go out, so later fields keep their places.
  if (std::optional<DateTime> due = NextRunMinute(e, nextMinute_))
    AppendMinute(out, *due);
  out += kFieldMark;
  if (e.lastStart)
    AppendSecond(out, StartedAt(e.lastStart));
  out += kFieldMark;
  if (e.lastRc >= 0)
    AppendDecimal(out, static_cast<uint64_t>(e.lastRc));
  out += kFieldMark;
  AppendCommand(out, e);
  // A known duration adds a second message for the same entry, so a piece can hold more messages
  // than entries.
  if (e.lastDuration >= 0) {
    (out += 'D') += kFieldMark;
    AppendDecimal(out, e.queueNo, 3);
    out += kFieldMark;
    AppendDecimal(out, static_cast<uint64_t>(e.lastDuration));
    out += '\0';
  }
}

void ListReplyStream::AppendAtRecord(const QueueEntry& e, std::string& out) {
  std::string_view atTime = e.atTime().value_or("");
  std::optional<DateTime> at = AtRunMinute(std::string(atTime));
  AppendNumberField(out, "A", e);
  out += atTime;
  if (atTime.find(kFieldMark) == std::string_view::npos)
    out += kFieldMark;  // always a date and a time field
  out += kFieldMark;
  // The minute must be later than the current one: at 10:15:40 an entry for 10:15 gets an empty
  // field, one for 10:16 its date and time.
  if (at && MinuteKey(*at) > MinuteKey(now_))
    AppendMinute(out, *at);
  out += kFieldMark;
  AppendCommand(out, e);
}

bool ListReplyStream::NextMessages(std::string& messages, size_t most) {
  CritSec lock;
  // The step from one list to the next uses up a turn too. When the turns run out just after the
  // last entry, the next call finds the end.
  for (size_t n = 0; n < most && walk_.part() != EntryWalk::kEnd; ++n) {
    const QueueEntry* e = walk_.Current();
    if (!e) {
      walk_.NextPart();
      continue;
    }
    if (walk_.part() == EntryWalk::kQueueList) {
      AppendQueueRecords(*e, messages);
    } else {
      AppendAtRecord(*e, messages);
    }
    walk_.Advance();
  }
  if (walk_.part() != EntryWalk::kEnd)
    return true;
  // The pause is read when the reply ends, not when the request came, unlike the time in the end
  // record.
  if (scheduler.paused()) {
    (messages += "paused") += kFieldMark;
    messages += "1";
    messages += '\0';
  }
  AppendSecond(messages, now_);
  (messages += kFieldMark) += kEodReply;
  messages += '\0';
  return false;
}
