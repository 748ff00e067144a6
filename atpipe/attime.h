// The run minute of an AT line as a number, to tell whether and by how much a job is overdue:
// minutes since 1970-01-01 00:00 of the wall clock (the local date and time counted as if
// they were UTC), the scale on which the clock thread counts local minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

// An AT job whose minute passed less than this long ago runs late; an older one is dropped.
constexpr int64_t kLateRunMinutes = 24 * 60;

// The minute of a run date and time in the minute stamp's own form ("%02d/%02d/%02d" 0xFA
// "%02d:%02d", so that the stamp can match it); none for any other text.
std::optional<int64_t> RunMinuteOf(std::string_view atTime);
int64_t WallMinuteOf(const DateTime& when);

// Why the run date and time words cannot be a run time ("no such date '02/30/127'"); empty when
// they can. Words without leading zeros are left to the parser, as they have always been read.
std::string RunTimeProblem(std::string_view date, std::string_view time);

// The minute whose stamp an AT entry's run time equals, when such a minute exists; a date
// written without leading zeros, or one that is not in the calendar, never meets the clock's
// stamp.
std::optional<DateTime> AtRunMinute(const std::string& atTime);

// A minute in the AT line's form: "%02d/%02d/%02d" 0xFA "%02d:%02d".
std::string MinuteStamp(const DateTime& when);

// "1 h 05 min 10 s" (hours only when there are some).
std::string LateText(int64_t seconds);
