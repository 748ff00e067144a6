/*
 * Checks that sleeping until a deadline, ahead or already past, returns no earlier than it, and
 * how a time is moved up to a full minute.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(RealClock, SleepUntilEndsAtTheDeadlineNotBefore) {
  for (auto ahead : {milliseconds(30), milliseconds(1), milliseconds(-5)}) {
    auto deadline = DosGetTime() + ahead;
    DosSleepUntil(deadline);
    EXPECT_GE(DosGetTime(), deadline) << ahead.count();
  }
}

TEST(RealClock, NextMinuteBoundary) {
  auto boundary = system_clock::time_point(minutes(29'000'000));
  EXPECT_EQ(NextMinuteBoundary(boundary - milliseconds(1)), boundary);
  // A time exactly on a boundary gives the one after it.
  EXPECT_EQ(NextMinuteBoundary(boundary), boundary + minutes(1));
  EXPECT_EQ(NextMinuteBoundary(boundary + seconds(59)), boundary + minutes(1));
}

}  // namespace
