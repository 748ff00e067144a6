/*
 * Gives the program its time and its sleeps through one replaceable clock, and converts between
 * time points and local calendar fields. The Dos functions load an atomic pointer on each call and
 * forward to the clock it names, the system's own until SetClock installs another. The real clock
 * lets go of the process lock while it sleeps, so state under that lock may have changed when a
 * sleep returns. The conversions work on their arguments alone and, for local time, the system's
 * zone.
 */
#include "platform/clock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <thread>

#include "platform/critsec.h"

namespace {

class RealClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  void Sleep(std::chrono::milliseconds duration) override {
    WaitOutsideLock unlocked;
    std::this_thread::sleep_for(duration);
  }
  void SleepUntil(std::chrono::system_clock::time_point deadline) override {
    using namespace std::chrono;
    auto since = deadline.time_since_epoch();
    timespec at{};
    at.tv_sec = duration_cast<seconds>(since).count();
    at.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - seconds(at.tv_sec)).count());
    WaitOutsideLock unlocked;
    // An absolute timer on the real-time clock neither drifts nor stretches across a suspend,
    // and one that is cancelled when the clock is set wakes us for a step as well.
    int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    if (fd >= 0) {
      itimerspec wakeUp{};
      wakeUp.it_value = at;
      if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &wakeUp, nullptr) == 0) {
        uint64_t expirations;
        // Blocks until the timer expires or fails when the clock is set; either ends the wait, and
        // only a signal resumes it.
        while (read(fd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
        }
        close(fd);
        return;
      }
      close(fd);
    }
    // Reached when the timer could not be made or armed. The deadline is absolute, so a restart
    // after a signal needs no new remainder.
    while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
  }
};

RealClock realClock;
std::atomic<Clock*> current{&realClock};

}  // namespace

void Clock::SleepUntil(std::chrono::system_clock::time_point deadline) {
  // Rounded up: with 0.4 ms left it sleeps 1 ms instead of returning before the deadline.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Now());
  if (left.count() > 0)
    Sleep(left);
}

void SetClock(Clock* clock) {
  current = clock ? clock : &realClock;
}

DateTime ToDateTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  time_t secs = system_clock::to_time_t(time_point_cast<seconds>(when));
  // The cast cuts toward zero, which before 1970 lands after the time: -1.5 s gives -1. Stepping
  // back to -2 leaves 500 ms, not a negative fraction.
  if (system_clock::from_time_t(secs) > when)
    --secs;
  std::tm tm{};
  localtime_r(&secs, &tm);
  auto sub = duration_cast<milliseconds>(when - system_clock::from_time_t(secs)).count();
  DateTime dt;
  dt.hours = static_cast<uint8_t>(tm.tm_hour);
  dt.minutes = static_cast<uint8_t>(tm.tm_min);
  dt.seconds = static_cast<uint8_t>(tm.tm_sec);
  dt.hundredths = static_cast<uint8_t>(sub / 10);
  dt.day = static_cast<uint8_t>(tm.tm_mday);
  dt.month = static_cast<uint8_t>(tm.tm_mon + 1);
  dt.year = static_cast<uint16_t>(tm.tm_year + 1900);
  dt.weekday = static_cast<uint8_t>(tm.tm_wday);
  return dt;
}

DateTime DosGetDateTime() {
  return ToDateTime(current.load()->Now());
}

int64_t DosGetEpochSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(current.load()->Now().time_since_epoch())
      .count();
}

double EpochSecondsToTheMillisecond() {
  using namespace std::chrono;
  return duration<double>(duration_cast<milliseconds>(current.load()->Now().time_since_epoch()))
      .count();
}

void DosSleep(uint32_t milliseconds) {
  DosSleepFor(std::chrono::milliseconds(milliseconds));
}

void DosSleepFor(std::chrono::milliseconds duration) {
  current.load()->Sleep(duration);
}

std::chrono::system_clock::time_point DosGetTime() {
  return current.load()->Now();
}

void DosSleepUntil(std::chrono::system_clock::time_point deadline) {
  current.load()->SleepUntil(deadline);
}

std::chrono::system_clock::time_point NextMinuteBoundary(
    std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // A time already on a boundary moves on as well: 12:05:00 gives 12:06:00.
  return floor<minutes>(when) + minutes(1);
}

bool DateExists(int year, int month, int day) {
  using namespace std::chrono;
  if (month < 1 || month > 12 || day < 1 || day > 31)
    return false;
  return year_month_day{std::chrono::year{year}, std::chrono::month(static_cast<unsigned>(month)),
                        std::chrono::day(static_cast<unsigned>(day))}
      .ok();
}

int64_t EpochSecondsOf(const DateTime& local) {
  // The fields read as UTC (days from the civil date), then moved by the zone's offset at that
  // time; mktime would reread the zone on every call, racing every other thread's local time.
  int64_t y = local.year - (local.month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // Months count from March (0) to February (11), so a leap day ends its year. For 1 March 2000,
  // era is 5 and doe 0, giving day 11017.
  int64_t mp = (local.month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + local.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  int64_t asUtc = days * 86400 + local.hours * 3600 + local.minutes * 60 + local.seconds;
  time_t guess = static_cast<time_t>(asUtc);
  // The first pass takes the offset at the wrong moment, the second at the corrected one. With +1
  // h becoming +2 h at 01:00 UTC, local 01:30 first gives 23:30, then 00:30 UTC.
  for (int i = 0; i < 2; ++i) {
    std::tm tm{};
    localtime_r(&guess, &tm);
    guess = static_cast<time_t>(asUtc - tm.tm_gmtoff);
  }
  return static_cast<int64_t>(guess);
}

struct tm LocalTmOf(const DateTime& local, int isDst) {
  struct tm t = {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hours;
  t.tm_min = local.minutes;
  t.tm_isdst = isDst;
  return t;
}
