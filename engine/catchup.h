// Which local minutes a wake-up of the clock thread examines. Every local minute after the last
// examined one up to the current one is examined once, in order, so a slow cycle, a suspend, a
// small step forward and the hour that daylight saving time skips lose nothing. Minutes that
// come again, after a step back of the clock of up to kCatchUpMinutes or in the hour that
// daylight saving time repeats, are examined as repeated ones: only entries whose hours field
// accepts every hour keep their rhythm in them, as cron daemons have it; a fixed time that
// already ran is not run again for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/clock.h"

// Beyond this gap (a long suspend, a large step) the minutes in between are given up; a clock
// set back further than this was wrong before, and the schedule runs from the new time on.
constexpr int64_t kCatchUpMinutes = 180;

struct DueMinute {
  DateTime local;
  bool repeated = false;  // local minute already examined; real time moved on
};

// Minute numbers since the epoch: real (UTC) and local (wall clock, zone offset added).
struct MinuteMarks {
  int64_t lastReal = 0;
  int64_t lastLocal = 0;
};

struct WakePlan {
  std::vector<DueMinute> minutes;  // in order
  int64_t notExamined = 0;         // minutes given up to a gap forward
  int64_t caughtUp = 0;            // minutes of a smaller gap forward, examined late
  int64_t setBack = 0;             // minutes the clock went back
  // While the current minute is a repeated one: the first local minute after the repeated span.
  std::optional<DateTime> freshFrom;
};

// The marks at a start: the minute in which the program started is never examined.
MinuteMarks MarksAt(std::chrono::system_clock::time_point when);

// The minutes to examine at a wake-up at the given time; the marks move on past them.
WakePlan PlanWake(MinuteMarks& marks, std::chrono::system_clock::time_point now);
