/*
 * Helpers for ASCII case, trailing blanks and date texts. UpperChar serves both the conversion and
 * the prefix comparison, so the two agree on which letters are equal.
 */
#include "common/text.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace {
constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
}  // namespace

std::string UpperAscii(std::string text) {
  for (char& c : text)
    c = UpperChar(c);
  return text;
}

void TrimTrailingBlanks(std::string& text) {
  size_t end = text.find_last_not_of(' ');
  // An empty or all-blank text has no last non-blank, so it is erased from 0.
  text.erase(end == std::string::npos ? 0 : end + 1);
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || UpperChar(text[i]) != UpperChar(prefix[i]))
      return false;
  return true;
}

std::string DateLine(const DateTime& when) {
  char line[64];
  // The remainders keep both indexes inside their tables: month 1 gives 12 % 12 = 0, January, and
  // weekday 7 reads as Sunday.
  snprintf(line, sizeof line, "%s, %s %02d, %d", kDayNames[when.weekday % 7],
           kMonthNames[(when.month + 11) % 12], when.day, when.year);
  return line;
}

std::string LocalTimeText(int64_t epoch) {
  time_t t = static_cast<time_t>(epoch);
  tm local{};
  localtime_r(&t, &local);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}
