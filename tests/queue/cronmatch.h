// cron's own reading of a crontab line's time fields, kept apart from the parser on purpose:
// the values each field allows as crontab(5) gives them, and a day-by-day, minute-by-minute
// walk that finds the minutes such a line runs in. Tests hold Tavrix's next-due minutes
// against it.
#pragma once

#include <bitset>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace cronmatch {

struct Times {
  std::bitset<64> field[5];  // minute, hour, day of month, month, day of week (0 Sunday)
  bool domStar = false, dowStar = false;
};

inline int NameValue(const std::string& word, int field) {
  static const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  static const char* days[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  std::string low;
  for (char c : word)
    low += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (field == 3)
    for (int i = 0; i < 12; ++i)
      if (low == months[i])
        return i + 1;
  if (field == 4)
    for (int i = 0; i < 7; ++i)
      if (low == days[i])
        return i;
  return -1;
}

// A number or a name; -1 when it is neither.
inline int Number(const std::string& word, int field) {
  if (word.empty())
    return -1;
  for (char c : word)
    if (!isdigit(static_cast<unsigned char>(c)))
      return NameValue(word, field);
  return std::stoi(word);
}

// false when cron refuses the field.
inline bool ReadField(const std::string& text, int field, std::bitset<64>& bits) {
  static const int low[] = {0, 0, 1, 1, 0}, high[] = {59, 23, 31, 12, 7};
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    int step = 1;
    if (size_t slash = item.find('/'); slash != std::string::npos) {
      step = Number(item.substr(slash + 1), 0);
      if (step < 1)
        return false;
      item = item.substr(0, slash);
      if (item != "*" && item.find('-') == std::string::npos)
        return false;
    }
    int a, b;
    if (item == "*") {
      a = low[field];
      b = high[field];
    } else if (size_t dash = item.find('-'); dash != std::string::npos) {
      a = Number(item.substr(0, dash), field);
      b = Number(item.substr(dash + 1), field);
    } else {
      a = b = Number(item, field);
    }
    if (a < low[field] || b > high[field] || a > b)
      return false;
    for (int v = a; v <= b; v += step)  // within the field's range, so never below 0
      bits.set(field == 4 && v == 7 ? 0 : static_cast<size_t>(v));
  }
  return true;
}

// The time fields of a crontab line (five words, or an "@" word but "@reboot"); none when cron
// refuses them.
inline std::optional<Times> Read(const std::string& fields) {
  std::string text = fields;
  if (text == "@yearly" || text == "@annually")
    text = "0 0 1 1 *";
  if (text == "@monthly")
    text = "0 0 1 * *";
  if (text == "@weekly")
    text = "0 0 * * 0";
  if (text == "@daily" || text == "@midnight")
    text = "0 0 * * *";
  if (text == "@hourly")
    text = "0 * * * *";
  std::stringstream words(text);
  std::string word;
  Times t;
  for (int f = 0; f < 5; ++f) {
    if (!(words >> word) || !ReadField(word, f, t.field[f]))
      return std::nullopt;
    if (f == 2)
      t.domStar = word[0] == '*';
    if (f == 4)
      t.dowStar = word[0] == '*';
  }
  return t;
}

// eitherDay: cron's rule (a day of month or a weekday, when both are restricted); false: both
// must hold, Tavrix's rule.
inline bool DayMatches(const Times& t, int y, int m, int d, bool eitherDay) {
  using namespace std::chrono;
  int wd = static_cast<int>(weekday{sys_days{year{y} / m / d}}.c_encoding());
  bool dom = t.field[2][static_cast<size_t>(d)], dow = t.field[4][static_cast<size_t>(wd)];
  if (!t.field[3][static_cast<size_t>(m)])
    return false;
  if (eitherDay && !t.domStar && !t.dowStar)
    return dom || dow;
  return dom && dow;
}

// The first count minutes at or after the start that the line runs in, "YYYY-MM-DD HH:MM",
// looking as far as the given number of days.
inline std::vector<std::string> Next(const Times& t,
                                     int y,
                                     int m,
                                     int d,
                                     int hour,
                                     int minute,
                                     size_t count,
                                     bool eitherDay,
                                     int days = 3000) {
  using namespace std::chrono;
  std::vector<std::string> found;
  sys_days day = sys_days{year{y} / m / d};
  for (int n = 0; n < days && found.size() < count; ++n, day += std::chrono::days{1}) {
    year_month_day ymd{day};
    int yy = static_cast<int>(ymd.year()),
        mm = static_cast<int>(static_cast<unsigned>(ymd.month())),
        dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
    if (!DayMatches(t, yy, mm, dd, eitherDay))
      continue;
    for (int h = n == 0 ? hour : 0; h < 24 && found.size() < count; ++h) {
      if (!t.field[1][static_cast<size_t>(h)])
        continue;
      for (int mi = (n == 0 && h == hour) ? minute : 0; mi < 60 && found.size() < count; ++mi) {
        if (!t.field[0][static_cast<size_t>(mi)])
          continue;
        char text[64];
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", yy, mm, dd, h, mi);
        found.push_back(text);
      }
    }
  }
  return found;
}

}  // namespace cronmatch
