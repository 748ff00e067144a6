// The minutes Tavrix finds a queue entry due in, as text that tests compare.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "queue/due.h"

// A local time given by its fields; a minute past the day's end runs on into the next days.
inline DateTime LocalMinute(int y, int m, int d, int hour, int minute) {
  using namespace std::chrono;
  sys_days day = sys_days{year{y} / m / d} + days{(hour * 60 + minute) / 1440};
  year_month_day ymd{day};
  int rest = (hour * 60 + minute) % 1440;
  DateTime t;
  t.year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
  t.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
  t.hours = static_cast<uint8_t>(rest / 60);
  t.minutes = static_cast<uint8_t>(rest % 60);
  t.weekday = static_cast<uint8_t>(weekday{day}.c_encoding());
  return t;
}

// A minute as "YYYY-MM-DD HH:MM".
inline std::string MinuteText(const DateTime& t) {
  char text[32];
  snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hours,
           t.minutes);
  return text;
}

// The first count minutes at or after from in which the entry is due.
inline std::vector<std::string> TavrixNext(const QueueEntry& e, DateTime from, size_t count) {
  std::vector<std::string> found;
  while (found.size() < count) {
    std::optional<DateTime> due = NextDueMinute(e, from);
    if (!due)
      break;
    found.push_back(MinuteText(*due));
    from = LocalMinute(due->year, due->month, due->day, due->hours, due->minutes + 1);
  }
  return found;
}
