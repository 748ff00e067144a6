#include "queue/due.h"

#include <chrono>
#include <tuple>

namespace {

std::optional<DateTime> repeatedSpanEnd;

bool Before(const DateTime& a, const DateTime& b) {
  return std::tie(a.year, a.month, a.day, a.hours, a.minutes) <
         std::tie(b.year, b.month, b.day, b.hours, b.minutes);
}

// The smallest value in [start, high] that the list accepts; -1 when there is none.
int FirstAccepted(const ValueList& list, int start, int high) {
  // Without a list every value is accepted, so start itself is the answer unless it is already
  // past high.
  if (!list)
    return start <= high ? start : -1;
  // Lists keep the order they were written in, so all of it is scanned: for "40,20" and start 15
  // the answer is 20, not 40.
  int best = -1;
  for (const TimeValue& v : list)
    if (v.value >= start && v.value <= high && (best < 0 || v.value < best))
      best = v.value;
  return best;
}

bool CanMatch(const ValueList& list, int low, int high) {
  return FirstAccepted(list, low, high) >= 0;
}

int DaysIn(int year, int month) {
  using namespace std::chrono;
  year_month_day_last last{std::chrono::year{year},
                           month_day_last{std::chrono::month(static_cast<unsigned>(month))}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

// Sunday is 0, the same numbering the weekday lists use.
int WeekdayOf(int year, int month, int day) {
  using namespace std::chrono;
  return static_cast<int>(weekday{sys_days{std::chrono::year{year} / month / day}}.c_encoding());
}

// A position in local civil time, moved forward field by field.
struct Cursor {
  int year, month, day, hour, minute;
  void NextMonth() {
    if (++month > 12) {
      month = 1;
      ++year;
    }
    day = 1;
    hour = minute = 0;
  }
  void NextDay() {
    // The month's real length decides the carry: after 28 February comes the 29th in 2024, but 1
    // March in 2023.
    if (++day > DaysIn(year, month)) {
      NextMonth();
      return;
    }
    hour = minute = 0;
  }
  void NextHour() {
    if (++hour > 23) {
      NextDay();
      return;
    }
    minute = 0;
  }
};

}  // namespace

bool Accepts(const ValueList& list, uint16_t value) {
  if (!list)
    return true;
  for (const TimeValue& v : list)
    if (v.value == value)
      return true;
  return false;
}

bool IsDue(const QueueEntry& e, const DateTime& now) {
  return Accepts(e.minutes(), now.minutes) && Accepts(e.hours(), now.hours) &&
         Accepts(e.days(), now.day) && Accepts(e.months(), now.month) &&
         Accepts(e.dow(), now.weekday);
}

std::optional<DateTime> NextDueMinute(const QueueEntry& e, const DateTime& from) {
  // Fetched once: the walk below reads them over and over.
  const ValueList minutes = e.minutes(), hours = e.hours(), days = e.days(), months = e.months(),
                  dow = e.dow();
  // A field that holds no value of its range can never match; no need to walk the years.
  if (!CanMatch(minutes, 0, 59) || !CanMatch(hours, 0, 23) || !CanMatch(days, 1, 31) ||
      !CanMatch(months, 1, 12) || !CanMatch(dow, 0, 6))
    return std::nullopt;
  Cursor c{from.year, from.month, from.day, from.hours, from.minutes};
  // The last year is itself searched: from 2024 the walk ends after December 2424.
  const int lastYear = from.year + kNextDueYears;
  while (c.year <= lastYear) {
    int month = FirstAccepted(months, c.month, 12);
    // No accepted month is left this year. Going to December first makes NextMonth roll over to 1
    // January of the next year.
    if (month < 0) {
      c.month = 12;
      c.NextMonth();
      continue;
    }
    if (month != c.month)
      c = {c.year, month, 1, 0, 0};
    // Bounded by this month's length, so a list holding only 31 finds nothing in April and the
    // walk goes on to May.
    int day = FirstAccepted(days, c.day, DaysIn(c.year, c.month));
    if (day < 0) {
      c.NextMonth();
      continue;
    }
    if (day != c.day)
      c = {c.year, c.month, day, 0, 0};
    int weekday = WeekdayOf(c.year, c.month, c.day);
    if (!Accepts(dow, static_cast<uint16_t>(weekday))) {
      c.NextDay();
      continue;
    }
    int hour = FirstAccepted(hours, c.hour, 23);
    if (hour < 0) {
      c.NextDay();
      continue;
    }
    // A later hour begins at minute 0. From 10:45 with hour 12 accepted, keeping the 45 would miss
    // 12:00 to 12:44.
    if (hour != c.hour)
      c.hour = hour, c.minute = 0;
    int minute = FirstAccepted(minutes, c.minute, 59);
    if (minute < 0) {
      c.NextHour();
      continue;
    }
    DateTime t;
    t.year = static_cast<uint16_t>(c.year);
    t.month = static_cast<uint8_t>(c.month);
    t.day = static_cast<uint8_t>(c.day);
    t.hours = static_cast<uint8_t>(hour);
    t.minutes = static_cast<uint8_t>(minute);
    t.weekday = static_cast<uint8_t>(weekday);
    if (IsDue(e, t))
      return t;  // the clock's own test has the last word
    // Steps past a refused minute, so that each round moves the cursor on and the loop ends.
    c.minute = minute;
    if (++c.minute > 59)
      c.NextHour();
  }
  return std::nullopt;
}

bool RunsEveryHour(const QueueEntry& entry) {
  for (uint16_t hour = 0; hour < 24; ++hour)
    if (!Accepts(entry.hours(), hour))
      return false;
  return true;
}

void SetRepeatedSpanEnd(std::optional<DateTime> firstFresh) {
  repeatedSpanEnd = firstFresh;
}

std::optional<DateTime> NextRunMinute(const QueueEntry& entry, const DateTime& from) {
  if (repeatedSpanEnd && Before(from, *repeatedSpanEnd) && !RunsEveryHour(entry))
    return NextDueMinute(entry, *repeatedSpanEnd);
  return NextDueMinute(entry, from);
}
