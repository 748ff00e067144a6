// Runs a test in a given time zone and puts the old one back afterwards; times given in UTC.
#pragma once

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class InZone {
 public:
  explicit InZone(const char* zone) {
    // Copied, because setenv may invalidate the text getenv points to. An unset TZ leaves old_
    // empty, and the destructor then unsets it again.
    if (const char* old = std::getenv("TZ"))
      old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~InZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

inline std::chrono::system_clock::time_point Utc(int year,
                                                 int month,
                                                 int day,
                                                 int hour,
                                                 int minute,
                                                 int second = 0) {
  // The tm fields count years from 1900 and months from 0, so March 2026 is 126 and 2. timegm
  // reads them as UTC whatever zone InZone has set.
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}
