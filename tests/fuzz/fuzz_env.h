// What the file-reading fuzz targets share: a private directory for the whole run, removed at
// the end, and a clock that stands at one minute and does not sleep, so that inputs behave the
// same in every run and thousands of them pass each second.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/sessions.h"

class StandingClock : public Clock {
 public:
  StandingClock() {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 22;
    tm.tm_hour = 8;
    tm.tm_isdst = -1;
    now_ = std::chrono::system_clock::from_time_t(mktime(&tm));
  }
  std::chrono::system_clock::time_point Now() override { return now_; }
  void Sleep(std::chrono::milliseconds) override {}

 private:
  std::chrono::system_clock::time_point now_;
};

// Starts nothing: the fuzzer sends start requests by the thousand.
class NoSessions : public SessionManager {
 public:
  SessionStart Start(const STARTDATA&, const std::string&) override { return {370, 0, 0}; }
  uint16_t Set(uint32_t, const STATUSDATA&) override { return 0; }
  uint16_t Stop(uint16_t, uint32_t) override { return 0; }
  uint16_t Select(uint32_t) override { return 0; }
};

// Changes into a new temporary directory with the standing clock and no sessions; false when
// the directory cannot be made. Memory-backed where there is such a folder: the rewrites sync
// every file to the disk, which would slow the fuzzer to a crawl.
inline bool EnterFuzzDir() {
  static StandingClock clock;
  static NoSessions none;
  SetClock(&clock);
  SetSessionManager(&none);
  static char shm[] = "/dev/shm/tvxfuzz.XXXXXX", tmp[] = "/tmp/tvxfuzz.XXXXXX";
  static char* tmpl = mkdtemp(shm) ? shm : mkdtemp(tmp);
  if (!tmpl || chdir(tmpl) != 0)
    return false;
  atexit([] { std::filesystem::remove_all(tmpl); });
  return true;
}

inline void WriteWhole(const char* name, const std::string& content) {
  FILE* f = fopen(name, "wb");
  if (!f)
    return;
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
}

inline std::string ReadWhole(const char* name) {
  std::string content;
  FILE* f = fopen(name, "rb");
  if (!f)
    return content;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;)
    content.append(buffer, n);
  fclose(f);
  return content;
}
