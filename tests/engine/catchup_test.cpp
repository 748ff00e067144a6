/*
 * Checks which local minutes PlanWake wants examined when the scheduler wakes, using fixed UTC
 * instants in a chosen time zone, so nothing waits for a real clock. Each sequence starts from
 * MarksAt, which counts the starting minute as examined, and passes the same marks to one PlanWake
 * call after another. Every call moves the marks on, so the order of calls within a test matters.
 * Listed and Range write minutes in the same text form for comparison.
 */
#include "engine/catchup.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/engine/zone.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

// "HH:MM" for each minute, "HH:MM+" for a repeated one, in order.
std::string Listed(const WakePlan& plan) {
  std::string out;
  for (const DueMinute& m : plan.minutes) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%02d:%02d%s", out.empty() ? "" : " ", m.local.hours,
                  m.local.minutes, m.repeated ? "+" : "");
    out += text;
  }
  return out;
}

// Expected text for count minutes in a row, wrapping at midnight: Range(8, 1, 180) runs from 08:01
// to 11:00.
std::string Range(int fromHour, int fromMinute, int count, const char* mark = "") {
  std::string out;
  for (int i = 0; i < count; ++i) {
    int m = fromHour * 60 + fromMinute + i;
    char text[16];
    std::snprintf(text, sizeof text, "%s%02d:%02d%s", out.empty() ? "" : " ", m / 60 % 24, m % 60,
                  mark);
    out += text;
  }
  return out;
}

// notExamined and setBack are in minutes.
struct WakeCase {
  const char* name;
  TimePoint started;
  TimePoint wake;
  std::string minutes;
  int64_t notExamined;
  int64_t setBack;
};

TEST(PlanWake, MinutesSinceTheLastExaminedOne) {
  InZone utc("UTC");
  TimePoint start = Utc(2026, 12, 22, 8, 0, 30);
  // The limit is 180 minutes each way. At 11:00 exactly 180 have passed since 08:00 and all are
  // listed; at 11:01 it would be 181, so only the current one is, and 180 are reported as left
  // out. Going back 20 minutes marks the minute as repeated, while going back 181 takes the new
  // time as it is.
  const WakeCase cases[] = {
      {"on the boundary", start, Utc(2026, 12, 22, 8, 1), "08:01", 0, 0},
      {"woken early", start, Utc(2026, 12, 22, 8, 0, 59) + milliseconds(999), "", 0, 0},
      {"slow cycle", start, Utc(2026, 12, 22, 8, 2, 1), "08:01 08:02", 0, 0},
      {"short suspend", start, Utc(2026, 12, 22, 8, 5, 40), "08:01 08:02 08:03 08:04 08:05", 0, 0},
      {"three hours are caught up", start, Utc(2026, 12, 22, 11, 0), Range(8, 1, 180), 0, 0},
      {"more are not", start, Utc(2026, 12, 22, 11, 1), "11:01", 180, 0},
      {"a day's suspend", start, Utc(2026, 12, 23, 8, 0, 10), "08:00", 1439, 0},
      {"over midnight", Utc(2026, 12, 31, 23, 58, 50), Utc(2027, 1, 1, 0, 1), "23:59 00:00 00:01",
       0, 0},
      {"step back", start, Utc(2026, 12, 22, 7, 40, 5), "07:40+", 0, 20},
      {"large step back", start, Utc(2026, 12, 22, 4, 59, 5), "04:59", 0, 181},
  };
  for (const WakeCase& c : cases) {
    // New marks for each case, so no case depends on the one before.
    MinuteMarks marks = MarksAt(c.started);
    WakePlan plan = PlanWake(marks, c.wake);
    EXPECT_EQ(Listed(plan), c.minutes) << c.name;
    EXPECT_EQ(plan.notExamined, c.notExamined) << c.name;
    EXPECT_EQ(plan.setBack, c.setBack) << c.name;
  }
}

TEST(PlanWake, DatesAndWeekdaysOfCaughtUpMinutes) {
  InZone utc("UTC");
  MinuteMarks marks = MarksAt(Utc(2028, 2, 28, 23, 59, 1));
  WakePlan plan = PlanWake(marks, Utc(2028, 2, 29, 0, 0, 0));
  ASSERT_EQ(plan.minutes.size(), 1u);
  const DateTime& t = plan.minutes[0].local;
  EXPECT_EQ(t.year, 2028);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  // Weekdays count from Sunday as 0.
  EXPECT_EQ(t.weekday, 2);  // a Tuesday
}

// The minutes after a step back are examined as repeated ones until the last examined minute
// has passed; the plan tells where the repeated span ends.
TEST(PlanWake, RepeatedMinutesAfterAStepBack) {
  InZone utc("UTC");
  MinuteMarks marks = MarksAt(Utc(2026, 12, 22, 8, 9, 30));
  EXPECT_EQ(Listed(PlanWake(marks, Utc(2026, 12, 22, 8, 10))), "08:10");
  WakePlan back = PlanWake(marks, Utc(2026, 12, 22, 8, 5, 2));  // set back five minutes
  EXPECT_EQ(Listed(back), "08:05+");
  EXPECT_EQ(back.setBack, 5);
  ASSERT_TRUE(back.freshFrom);
  // The last minute examined before the step was 08:10, so 08:11 is the first that is not a
  // repeat.
  EXPECT_EQ(back.freshFrom->minutes, 11);
  for (int m = 6; m <= 10; ++m)
    EXPECT_EQ(Listed(PlanWake(marks, Utc(2026, 12, 22, 8, m))), Range(8, m, 1, "+")) << m;
  WakePlan after = PlanWake(marks, Utc(2026, 12, 22, 8, 11));
  EXPECT_EQ(Listed(after), "08:11");
  EXPECT_FALSE(after.freshFrom);
  EXPECT_EQ(after.setBack, 0);
}

// Europe/Berlin: on 2026-03-29 at 01:00 UTC the clocks go from 02:00 to 03:00; on 2026-10-25
// at 01:00 UTC from 03:00 back to 02:00.
TEST(PlanWake, SkippedHourIsExaminedRightAfterTheChange) {
  InZone berlin("Europe/Berlin");
  MinuteMarks marks = MarksAt(Utc(2026, 3, 29, 0, 59, 0));  // 01:59 CET
  WakePlan plan = PlanWake(marks, Utc(2026, 3, 29, 1, 0));  // 03:00 CEST
  // One real minute has passed, but the local clock jumped: the 60 skipped minutes from 02:00 to
  // 02:59 are listed, then 03:00.
  EXPECT_EQ(Listed(plan), Range(2, 0, 61));
  EXPECT_EQ(plan.minutes[30].local.day, 29);
  EXPECT_EQ(Listed(PlanWake(marks, Utc(2026, 3, 29, 1, 1))), "03:01");
}

TEST(PlanWake, RepeatedHourIsMarkedAsSuch) {
  InZone berlin("Europe/Berlin");
  MinuteMarks marks = MarksAt(Utc(2026, 10, 25, 0, 58, 0));  // 02:58 CEST
  std::string seen;
  for (TimePoint t = Utc(2026, 10, 25, 0, 59); t <= Utc(2026, 10, 25, 2, 1); t += minutes(1))
    seen += Listed(PlanWake(marks, t)) + " ";
  // One call per real minute, 63 in all: 02:59, the sixty repeated minutes, 03:00 and 03:01. The
  // trailing space comes from the loop.
  EXPECT_EQ(seen, "02:59 " + Range(2, 0, 60, "+") + " 03:00 03:01 ");
}

TEST(PlanWake, SlowCycleAcrossTheRepeatedHour) {
  InZone berlin("Europe/Berlin");
  MinuteMarks marks = MarksAt(Utc(2026, 10, 25, 0, 58, 0));               // 02:58 CEST
  WakePlan plan = PlanWake(marks, Utc(2026, 10, 25, 1, 1) + seconds(3));  // 02:01 CET
  EXPECT_EQ(Listed(plan), "02:59 02:00+ 02:01+");
  // Sixty real minutes in one call: the 58 left of the repeated hour, then two unmarked ones.
  EXPECT_EQ(Listed(PlanWake(marks, Utc(2026, 10, 25, 2, 1))),  // 03:01 CET
            Range(2, 2, 58, "+") + " 03:00 03:01");
}

}  // namespace
