/*
 * Turns the words a user types for an AT entry into the parts of its line. ReadAtWhen reads the
 * leading words as a date and time and says how many it took; AtLineTail joins switches, program
 * and arguments, choosing the quoting once the program word is known. A refusal comes back as text
 * in problem, with the other fields empty, and nothing is kept between calls.
 */
#include "tools/atline.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/paths.h"
#include "queue/queue.h"

namespace {

bool HoldsLineEnd(const std::string& word) {
  return word.find_first_of("\r\n") != std::string::npos;
}

bool IsPlainWord(const std::string& word) {
  return !word.empty() && word.find_first_of(" \t\r\n\"") == std::string::npos;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string DateWord(const struct tm& t) {
  char buf[32];
  // tm_year counts from 1900, as the AT line does: 2026 comes out as 126, since %02d sets only a
  // least width.
  snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, t.tm_year);
  return buf;
}

std::string TimeWord(int hour, int minute) {
  char buf[16];
  snprintf(buf, sizeof buf, "%02d:%02d", hour, minute);
  return buf;
}

bool ReadClock(const std::string& text, int& hour, int& minute) {
  char tail;
  // The %c must find nothing, so the count is exactly 2: "9:05" passes, "9:05x" gives 3. The
  // character check turns down what %d alone would take, such as a sign or a blank in front.
  return sscanf(text.c_str(), "%d:%d%c", &hour, &minute, &tail) == 2 && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && text.find_first_not_of("0123456789:") == std::string::npos;
}

// "YYYY-MM-DD" or "MM/DD/YYY", the year counted from 1900 in the second form.
bool ReadDate(const std::string& text, int& y, int& m, int& d) {
  char tail;
  // The second form is tried only when the first fails, and on success fills all three again, so a
  // partial match leaves no trace. "2026-12-22" gives y 126, as "12/22/126" does.
  if (sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && y >= 1900) {
    y -= 1900;
  } else if (sscanf(text.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) != 3) {
    return false;
  }
  // Day 31 passes here for every month; ReadAtWhen then asks DateExists, so that its message can
  // name the missing day.
  return m >= 1 && m <= 12 && d >= 1 && d <= 31 && y >= 0 && y <= 999;
}

// "now", "now+5min", "+2hours" with the words joined; minutes from now, or -1.
long Offset(const std::string& text, bool& days) {
  std::string rest = text.rfind("now", 0) == 0 ? text.substr(3) : text;
  days = false;
  if (rest.empty())
    return text == "now" ? 0 : -1;
  if (rest[0] != '+')
    return -1;
  size_t digits = rest.find_first_not_of("0123456789", 1);
  // At most six digits, so even 999999 hours, 59999940 minutes, fits the int that ReadAtWhen adds.
  // A number without its unit, "+5", is -1 too, and the caller goes on to join the next word.
  if (digits == 1 || digits == std::string::npos || digits > 7)
    return -1;
  long n = std::stol(rest.substr(1, digits - 1));
  std::string unit = rest.substr(digits);
  for (const char* u : {"min", "mins", "minute", "minutes"})
    if (unit == u)
      return n;
  for (const char* u : {"hour", "hours"})
    if (unit == u)
      return n * 60;
  // Days are kept apart from minutes so that the caller can move the date and keep the time of
  // day, even across a clock change.
  for (const char* u : {"day", "days"})
    if (unit == u)
      return days = true, n;
  return -1;
}

}  // namespace

AtWhen ReadAtWhen(const std::vector<std::string>& words, const DateTime& now) {
  AtWhen when;
  int hour, minute, y, m, d;
  if (words.size() >= 2 && ReadDate(words[0], y, m, d)) {
    if (!DateExists(y + 1900, m, d))
      return {"", "", 0, "there is no day " + words[0] + " in the calendar"};
    if (!ReadClock(words[1], hour, minute))
      return {"", "", 0, "TIME is HH:MM"};
    char buf[16];
    snprintf(buf, sizeof buf, "%02d/%02d/%02d", m, d, y);
    return {buf, TimeWord(hour, minute), 2, ""};
  }
  if (!words.empty() && ReadClock(words[0], hour, minute)) {
    struct tm t = LocalTmOf(now);
    // At 10:15, "10:15" is still today and "10:14" is tomorrow; mktime below carries a day past
    // the month's end into the next month.
    if (hour * 60 + minute < now.hours * 60 + now.minutes)
      t.tm_mday += 1;  // passed today: tomorrow
    t.tm_hour = hour;
    t.tm_min = minute;
    mktime(&t);
    return {DateWord(t), TimeWord(hour, minute), 1, ""};
  }
  // The relative form, in up to four words: "now" "+" "5" "minutes"; the longest that reads.
  std::string joined;
  AtWhen found;
  // With "now" "+" "5" "minutes", the first word alone reads as 0 minutes, "now+" and "now+5"
  // fail, and all four give 5, replacing the first result. So a join that fails must not end the
  // loop.
  for (size_t n = 0; n < words.size() && n < 4; ++n) {
    joined += words[n];
    bool days = false;
    long offset = Offset(joined, days);
    if (offset < 0)
      continue;
    struct tm t = LocalTmOf(now);
    if (days) {
      t.tm_mday += static_cast<int>(offset);
    } else {
      t.tm_min += static_cast<int>(offset);
    }
    time_t at = mktime(&t);
    if (!days && at != -1)
      localtime_r(&at, &t);
    found = {DateWord(t), TimeWord(t.tm_hour, t.tm_min), n + 1, ""};
  }
  if (found.words > 0)
    return found;
  return {"", "", 0,
          "WHEN is YYYY-MM-DD HH:MM, MM/DD/YYY HH:MM, HH:MM, now, or now + N minutes|hours|days"};
}

bool StartsThroughShell(const std::string& programWord) {
  std::string ext = SplitPath(programWord).ext;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return ext.empty() || ext.find("CMD") != std::string::npos;
}

std::string ShellWord(const std::string& argument) {
  bool plain =
      !argument.empty() && std::all_of(argument.begin(), argument.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
      });
  if (plain)
    return argument;
  std::string word = "'";
  // A quote closes the word, stands escaped by itself and opens the word again: it's becomes
  // 'it'\''s'.
  for (char c : argument)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string DirectWord(const std::string& argument) {
  if (argument.find('"') != std::string::npos)
    return "";
  if (!argument.empty() && argument.find_first_of(" \t") == std::string::npos)
    return argument;
  // An empty argument becomes two quotes, so an empty result can only mean a refusal, which is
  // what AtLineTail tests for.
  return "\"" + argument + "\"";
}

AtTail AtLineTail(const std::vector<std::string>& words) {
  std::string head, options;
  size_t i = 0;
  for (; i < words.size() && !words[i].empty() && words[i][0] == '/' && !Exists(words[i]); ++i) {
    if (!IsPlainWord(words[i]))
      return {"", "a switch is one word without blanks or quotes: '" + words[i] + "'"};
    head += words[i] + " ";
  }
  if (i == words.size())
    return {"",
            "a program is needed after the switches (a path from the root that does not "
            "exist here is read as a switch: write it with its drive, C:/PATH)"};
  // A leading / here means that the file exists, or the loop above would have taken the word as a
  // switch.
  const std::string program = (words[i][0] == '/' ? "C:" : "") + words[i];
  if (!IsPlainWord(program))
    return {"", "the program is one word without blanks or quotes: '" + program + "'"};
  bool shell = StartsThroughShell(program);
  for (++i; i < words.size(); ++i) {
    const std::string& argument = words[i];
    if (HoldsLineEnd(argument))
      return {"", "an argument cannot hold a line end: the AT line is one line of the AT file"};
    std::string word = shell ? ShellWord(argument) : DirectWord(argument);
    if (word.empty())
      return {"", "an argument cannot hold a double quote for " + program +
                      ": its arguments are split at blanks with double quotes grouping, which "
                      "leaves no way to write one (a program without an extension, started "
                      "through the shell, can take it)"};
    options += (options.empty() ? "" : " ") + word;
  }
  // The length includes the quotes added: the argument a b takes 5 characters in double quotes.
  if (options.size() > kOptionsCapacity)
    return {"", "the arguments take " + std::to_string(options.size()) + " characters as stored (" +
                    options + "), more than the " + std::to_string(kOptionsCapacity) +
                    " an entry holds"};
  return {head + program + (options.empty() ? "" : " " + options), ""};
}
