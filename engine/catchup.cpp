#include "engine/catchup.h"

#include <ctime>

namespace {

int64_t RealMinute(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  return floor<minutes>(when).time_since_epoch().count();
}

int64_t LocalMinute(int64_t realMinute) {
  time_t secs = static_cast<time_t>(realMinute * 60);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return realMinute + tm.tm_gmtoff / 60;
}

// A local minute number as a date and time; gmtime, since the zone offset is already in it and
// a skipped local minute has no real time of its own.
DateTime LocalTime(int64_t localMinute) {
  time_t secs = static_cast<time_t>(localMinute * 60);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  DateTime dt;
  dt.hours = static_cast<uint8_t>(tm.tm_hour);
  dt.minutes = static_cast<uint8_t>(tm.tm_min);
  dt.day = static_cast<uint8_t>(tm.tm_mday);
  dt.month = static_cast<uint8_t>(tm.tm_mon + 1);
  dt.year = static_cast<uint16_t>(tm.tm_year + 1900);
  dt.weekday = static_cast<uint8_t>(tm.tm_wday);
  return dt;
}

}  // namespace

MinuteMarks MarksAt(std::chrono::system_clock::time_point when) {
  int64_t real = RealMinute(when);
  return {real, LocalMinute(real)};
}

WakePlan PlanWake(MinuteMarks& marks, std::chrono::system_clock::time_point now) {
  WakePlan plan;
  int64_t real = RealMinute(now);
  if (real - marks.lastReal > kCatchUpMinutes) {
    plan.notExamined = real - marks.lastReal - 1;
    marks = MarksAt(now - std::chrono::minutes(1));
  } else if (marks.lastReal - real > kCatchUpMinutes) {
    // A clock set back this far was wrong before; waiting for it to catch up would stop the
    // schedule for hours.
    plan.setBack = marks.lastReal - real;
    marks = MarksAt(now - std::chrono::minutes(1));
  } else if (real < marks.lastReal) {
    // The minutes from now on come again: examined as repeated ones until the last examined
    // local minute has passed.
    plan.setBack = marks.lastReal - real;
    marks.lastReal = real - 1;
  } else if (real - marks.lastReal > 1) {
    plan.caughtUp = real - marks.lastReal - 1;
  }
  // Walking real minutes finds each zone change; a local jump forward fills in the minutes
  // skipped, a local step back marks the minutes as repeated.
  for (int64_t r = marks.lastReal + 1; r <= real; ++r) {
    int64_t local = LocalMinute(r);
    if (local > marks.lastLocal) {
      for (int64_t l = marks.lastLocal + 1; l <= local; ++l)
        plan.minutes.push_back({LocalTime(l), false});
      marks.lastLocal = local;
    } else {
      plan.minutes.push_back({LocalTime(local), true});
    }
  }
  if (real > marks.lastReal)
    marks.lastReal = real;
  if (!plan.minutes.empty() && plan.minutes.back().repeated)
    plan.freshFrom = LocalTime(marks.lastLocal + 1);
  return plan;
}
