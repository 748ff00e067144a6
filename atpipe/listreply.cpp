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
  year_month_day date{std::chrono::year{year + 1900}, std::chrono::month(month),
                      std::chrono::day(day)};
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

void ListReply(std::vector<std::string>& replies) {
  CritSec lock;
  const char FA = kFieldMark;
  int64_t nowSeconds = DosGetEpochSeconds();
  DateTime now = LocalAt(nowSeconds);
  // The clock has examined the current minute already (it wakes at the boundary), so the next
  // chance is the minute after it. Local minutes begin with UTC minutes.
  DateTime nextMinute = LocalAt(nowSeconds - nowSeconds % 60 + 60);
  char number[16];
  for (const QueueEntry* e = queueList.head; e; e = e->next) {
    std::optional<DateTime> due = NextRunMinute(*e, nextMinute);
    snprintf(number, sizeof number, "%03d", e->queueNo);
    std::string record = std::string("Q") + FA + number + FA + std::to_string(e->state) + FA;
    record += (due ? MinuteText(*due) : "") + FA;
    record += (e->lastStart ? SecondText(LocalAt(e->lastStart)) : "") + FA;
    record += (e->lastRc >= 0 ? std::to_string(e->lastRc) : "") + FA;
    replies.push_back(record + e->program + FA + std::string(e->options()));
    if (e->lastDuration >= 0)
      replies.push_back(std::string("D") + FA + number + FA + std::to_string(e->lastDuration));
  }
  for (const QueueEntry* e = atList.head; e; e = e->next) {
    std::string atTime(e->atTime().value_or(""));
    std::optional<DateTime> at = AtMinute(atTime);
    bool ahead = at && MinuteKey(*at) > MinuteKey(now);
    snprintf(number, sizeof number, "%03d", e->queueNo);
    std::string record = std::string("A") + FA + number + FA + std::to_string(e->state) + FA;
    if (atTime.find(FA) == std::string::npos)
      atTime += FA;  // always a date and a time field
    record += atTime + FA + (ahead ? MinuteText(*at) : "") + FA;
    replies.push_back(record + e->program + FA + std::string(e->options()));
  }
  if (paused)
    replies.push_back(std::string("paused") + FA + "1");
  replies.push_back(SecondText(now) + FA + kEodReply);
}
