/*
 * Checks NextDueMinute in two ways: against a table of results worked out by hand, and against a
 * slow search that steps through the minutes and asks IsDue about each. Both tests get their entry
 * from Parsed, which sends a schedule line through the real parser, and both compare minutes as
 * text. A result that does not exist also has a text, so the two kinds of outcome go through one
 * comparison.
 */
#include "queue/due.h"
#include "platform/critsec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "queue/parser.h"
#include "tests/queue/duetimes.h"

namespace {

// The caller owns the entry and gets null for a refused line, so the tests assert it first. The
// line is copied because Process_Line takes its text by reference and may change it.
std::unique_ptr<QueueEntry> Parsed(const std::string& line) {
  CritSec lock;
  std::string text = line;
  uint16_t status;
  return std::unique_ptr<QueueEntry>(Process_Line(text, -1, kScheduleLine, status));
}

const auto Local = LocalMinute;

std::string Text(const std::optional<DateTime>& t) {
  return t ? MinuteText(*t) : "never";
}

// Day and weekday must both match. "0,30 * 15 * 1" from 23:31 on Monday 15 June 2026 goes to 15
// February 2027, the next 15th that is a Monday.
TEST(NextDue, FromTable) {
  struct {
    const char* line;
    DateTime from;
    const char* expected;
  } cases[] = {
      {"* * * * * X.EXE", Local(2026, 12, 22, 8, 0), "2026-12-22 08:00"},  // at, not after
      {"45,15 * * * * X.EXE", Local(2026, 12, 22, 8, 20), "2026-12-22 08:45"},
      {"0 0 * * * X.EXE", Local(2026, 1, 31, 0, 1), "2026-02-01 00:00"},
      {"0 0 1 * * X.EXE", Local(2026, 12, 22, 8, 0), "2027-01-01 00:00"},
      {"59 23 31 12 * X.EXE", Local(2026, 12, 31, 23, 59), "2026-12-31 23:59"},
      {"59 23 31 12 * X.EXE", Local(2027, 1, 1, 0, 0), "2027-12-31 23:59"},
      {"30 23 31 * * X.EXE", Local(2026, 4, 15, 0, 0), "2026-05-31 23:30"},  // April has 30
      {"0 12 29 2 * X.EXE", Local(2026, 3, 1, 0, 0), "2028-02-29 12:00"},
      {"0 12 29 2 * X.EXE", Local(2027, 2, 28, 23, 59), "2028-02-29 12:00"},
      {"0 12 29 2 * X.EXE", Local(2028, 2, 29, 12, 1), "2032-02-29 12:00"},
      {"0 8 * * 1-5 X.EXE", Local(2026, 12, 25, 9, 0), "2026-12-28 08:00"},  // Friday to Monday
      {"0,30 * 15 * 1 X.EXE", Local(2026, 6, 15, 10, 31), "2026-06-15 11:00"},
      {"0,30 * 15 * 1 X.EXE", Local(2026, 6, 15, 23, 31), "2027-02-15 00:00"},
      {"0 12 29 2 1 X.EXE", Local(2026, 1, 1, 0, 0), "2044-02-29 12:00"},
      {"0 0 31 4 * X.EXE", Local(2026, 1, 1, 0, 0), "never"},
      {"0 0 30,31 2 * X.EXE", Local(2026, 1, 1, 0, 0), "never"},
      {"0 0 31 4,6,9,11 * X.EXE", Local(2026, 1, 1, 0, 0), "never"},
      {"70 * * * * X.EXE", Local(2026, 1, 1, 0, 0), "never"},
      {"0 24 * * * X.EXE", Local(2026, 1, 1, 0, 0), "never"},
      {"0 0 * * 8 X.EXE", Local(2026, 1, 1, 0, 0), "never"},
      {"0 0 32 * * X.EXE", Local(2026, 1, 1, 0, 0), "never"},
  };
  for (const auto& c : cases) {
    auto e = Parsed(c.line);
    ASSERT_TRUE(e) << c.line;
    std::optional<DateTime> due = NextDueMinute(*e, c.from);
    EXPECT_EQ(Text(due), c.expected) << c.line << " from " << Text(c.from);
    if (due) {
      // MinuteText leaves the weekday out, so a stale one would pass the comparison above; it is
      // compared with the weekday of the date itself.
      EXPECT_EQ(due->weekday, Local(due->year, due->month, due->day, 0, 0).weekday) << c.line;
      EXPECT_TRUE(IsDue(*e, *due)) << c.line;
    }
  }
}

// Against a walk of every minute with the clock's own test: nothing earlier is due.
TEST(NextDue, AgreesWithAMinuteByMinuteWalk) {
  const char* lines[] = {"*/5 * * * * X.EXE",     "5,55 9-10 * * * X.EXE", "0 0 1,15 * 0 X.EXE",
                         "15 14 28-31 * * X.EXE", "0 6 * 1,3 6 X.EXE",     "!30 2 * * 1 X.EXE"};
  const DateTime starts[] = {Local(2026, 12, 22, 8, 0), Local(2027, 2, 27, 23, 58),
                             Local(2028, 1, 31, 10, 56)};
  using namespace std::chrono;
  for (const char* line : lines) {
    auto e = Parsed(line);
    ASSERT_TRUE(e) << line;
    for (const DateTime& from : starts) {
      std::optional<DateTime> due = NextDueMinute(*e, from);
      sys_days day{std::chrono::year{from.year} / from.month / from.day};
      int minute = from.hours * 60 + from.minutes;
      std::optional<DateTime> walked;
      // The first day starts at the minute of from, later days at 0: from 23:58 is minute 1438, so
      // two minutes are tried before the next day. The 400 days must reach the first hit of every
      // line: "0 0 1,15 * 0" from 22 December 2026 is first due on Sunday 1 August 2027.
      for (int n = 0; n < 400 && !walked; ++n, day += days{1}, minute = 0) {
        year_month_day ymd{day};
        DateTime t = Local(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                           static_cast<int>(unsigned(ymd.day())), 0, 0);
        for (; minute < 1440 && !walked; ++minute) {
          t.hours = static_cast<uint8_t>(minute / 60);
          t.minutes = static_cast<uint8_t>(minute % 60);
          if (IsDue(*e, t))
            walked = t;
        }
      }
      EXPECT_EQ(Text(due), Text(walked)) << line << " from " << Text(from);
    }
  }
}

}  // namespace
