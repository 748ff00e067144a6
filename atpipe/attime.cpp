/*
 * Turns the run date and time of an AT line into a minute count or calendar fields, and a calendar
 * minute back into a stamp. Both RunMinuteOf and AtRunMinute print the numbers they read and
 * accept only text equal to that print, so text the clock's stamp could never equal gives no
 * minute. Years in the text count from 1900, as in 127 for 2027. RunTimeProblem is looser: it asks
 * only whether the words name a real minute, whatever their padding.
 */
#include "atpipe/attime.h"

#include <chrono>
#include <cstdio>

#include "platform/clock.h"

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // The year is taken to start in March: January and February belong to the year before, and a
  // leap day comes last, where it shifts no other month.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  // March counts as month 0 here, so 1 March is day 0 and 1 April is (153 * 1 + 2) / 5 = day 31.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. The last number makes 1970-01-01 day 0: 4 * 146097 +
  // 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Digits only, at most five of them, as a number; none for anything else.
std::optional<int> Number(std::string_view text) {
  // Five digits stay far below the limit of an int, so the sum below cannot overflow.
  if (text.empty() || text.size() > 5)
    return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

struct RunTime {
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
};

// "M/D/Y" and "H:M" read as numbers; none when a part is no number.
std::optional<RunTime> ReadRunTime(std::string_view date, std::string_view time) {
  size_t s1 = date.find('/');
  // A missing first slash carries over into s2, so the one test of s2 covers both.
  size_t s2 = s1 == std::string_view::npos ? s1 : date.find('/', s1 + 1);
  size_t colon = time.find(':');
  if (s2 == std::string_view::npos || colon == std::string_view::npos)
    return std::nullopt;
  auto m = Number(date.substr(0, s1));
  auto d = Number(date.substr(s1 + 1, s2 - s1 - 1));
  auto y = Number(date.substr(s2 + 1));
  auto h = Number(time.substr(0, colon));
  auto min = Number(time.substr(colon + 1));
  if (!m || !d || !y || !h || !min)
    return std::nullopt;
  return RunTime{*m, *d, *y, *h, *min};
}

}  // namespace

std::optional<int64_t> RunMinuteOf(std::string_view atTime) {
  size_t mark = atTime.find('\xFA');
  if (mark == std::string_view::npos)
    return std::nullopt;
  std::string_view date = atTime.substr(0, mark), time = atTime.substr(mark + 1);
  std::optional<RunTime> t = ReadRunTime(date, time);
  if (!t || !RunTimeProblem(date, time).empty())
    return std::nullopt;
  char canonical[40];
  snprintf(canonical, sizeof canonical, "%02d/%02d/%02d\xFA%02d:%02d", t->month, t->day, t->year,
           t->hour, t->minute);
  // "1/5/127" prints as "01/05/127" and is refused here, though its numbers name a real day.
  if (atTime != canonical)
    return std::nullopt;
  // 01/02/70 at 01:05 is day 1, so the result is 1440 + 60 + 5 = 1505.
  return DaysFromCivil(t->year + 1900, t->month, t->day) * 1440 + t->hour * 60 + t->minute;
}

int64_t WallMinuteOf(const DateTime& when) {
  return DaysFromCivil(when.year, when.month, when.day) * 1440 + when.hours * 60 + when.minutes;
}

std::string RunTimeProblem(std::string_view date, std::string_view time) {
  std::optional<RunTime> t = ReadRunTime(date, time);
  if (!t)
    return "date or time not read: '" + std::string(date) + " " + std::string(time) + "'";
  // The month is tested first, so DateExists is asked only about months 1 to 12.
  if (t->month < 1 || t->month > 12 || !DateExists(t->year + 1900, t->month, t->day))
    return "no such date: '" + std::string(date) + "'";
  if (t->hour > 23 || t->minute > 59)
    return "no such time: '" + std::string(time) + "'";
  return {};
}

std::string LateText(int64_t seconds) {
  char text[48];
  // 3910 seconds give "1 h 05 min 10 s", 310 seconds give "5 min 10 s".
  if (seconds >= 3600) {
    snprintf(text, sizeof text, "%lld h %02lld min %02lld s",
             static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
             static_cast<long long>(seconds % 60));
  } else {
    snprintf(text, sizeof text, "%lld min %02lld s", static_cast<long long>(seconds / 60),
             static_cast<long long>(seconds % 60));
  }
  return text;
}

std::optional<DateTime> AtRunMinute(const std::string& atTime) {
  int month, day, year, hour, minute;
  char tail;
  // The closing %c reads a character left over after the minute and makes the count 6, so exactly
  // 5 means that nothing follows.
  int read =
      sscanf(atTime.c_str(), "%d/%d/%d\xFA%d:%d%c", &month, &day, &year, &hour, &minute, &tail);
  if (read != 5)
    return std::nullopt;
  using namespace std::chrono;
  // A negative or too large month or day gives a date that is not ok(), or one whose stamp
  // differs.
  year_month_day date{std::chrono::year{year + 1900},
                      std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  if (year < 0 || !date.ok() || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return std::nullopt;
  DateTime t;
  t.year = static_cast<uint16_t>(year + 1900);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hours = static_cast<uint8_t>(hour);
  t.minutes = static_cast<uint8_t>(minute);
  // sscanf also takes blanks, plus signs and numbers without leading zeros; comparing with the
  // printed stamp refuses them.
  if (MinuteStamp(t) != atTime)
    return std::nullopt;
  return t;
}

std::string MinuteStamp(const DateTime& when) {
  char stamp[40];
  snprintf(stamp, sizeof stamp, "%02d/%02d/%02d\xFA%02d:%02d", when.month, when.day,
           when.year - 1900, when.hours, when.minutes);
  return stamp;
}
