// Which local minutes a wake-up of the clock thread examines. Every local minute after the last
// examined one up to the current one is examined once, in order, so a slow cycle, a suspend, a
// small step forward and the hour that daylight saving time skips lose nothing. After a step
// back nothing is examined again; in the hour that daylight saving time repeats (local time
// back, real time on), only entries whose hours field accepts every hour keep their rhythm.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/clock.h"

// Beyond this gap (a long suspend, a large step) the minutes in between are given up.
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
  int64_t setBack = 0;             // minutes of a large step back, examined again from now on
};

// The marks at a start: the minute in which the program started is never examined.
MinuteMarks MarksAt(std::chrono::system_clock::time_point when);

// The minutes to examine at a wake-up at the given time; the marks move on past them.
WakePlan PlanWake(MinuteMarks& marks, std::chrono::system_clock::time_point now);
