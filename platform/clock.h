// Date, time and sleeping, through one clock that in-process tests replace.
// The real clock is the system's local time; its sleeps release the process lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

struct DateTime {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t hundredths = 0;
  uint8_t day = 1;
  uint8_t month = 1;
  uint16_t year = 1970;  // full year
  uint8_t weekday = 4;   // 0 = Sunday
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point Now() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // Sleeps until the deadline, or less when the clock is set meanwhile (the caller reads the
  // time again and decides). By default a sleep for the time left.
  virtual void SleepUntil(std::chrono::system_clock::time_point deadline);
};

// Installs a clock (none: the real one back). The caller keeps it alive while installed.
void SetClock(Clock* clock);

DateTime DosGetDateTime();
// The installed clock's time as seconds since the epoch.
int64_t DosGetEpochSeconds();
// The same to the millisecond, as the records and the metrics tell times.
double EpochSecondsToTheMillisecond();
void DosSleep(uint32_t milliseconds);
void DosSleepFor(std::chrono::milliseconds duration);

std::chrono::system_clock::time_point DosGetTime();
// Until the deadline on the installed clock; the real clock wakes on the deadline itself and
// also when the system's clock is set, so a step or a suspend is noticed at once.
void DosSleepUntil(std::chrono::system_clock::time_point deadline);

// The first minute boundary after the given time.
std::chrono::system_clock::time_point NextMinuteBoundary(
    std::chrono::system_clock::time_point when);

DateTime ToDateTime(std::chrono::system_clock::time_point when);
// Seconds since the epoch of a local date and time (its weekday not read).
int64_t EpochSecondsOf(const DateTime& local);
// A local date and time as mktime reads it; isDst as tm_isdst (-1: let the zone decide).
struct tm LocalTmOf(const DateTime& local, int isDst = -1);

// True when the day exists in the calendar (no 30 February, no month 13).
bool DateExists(int year, int month, int day);
