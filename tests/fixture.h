// Shared test helpers: a temporary directory per test, a clock that tests set and advance,
// and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"

class TempDirEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/tvxtest.XXXXXX";
    root_ = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

 private:
  std::string root_;
};

// Polls condition every 10 ms until it holds or the deadline has passed; whether it holds.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Changes into a new empty directory for the test and back afterwards.
class InTempDir {
 public:
  InTempDir() {
    old_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/tvxcase.XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::current_path(dir_);
  }
  ~InTempDir() {
    std::filesystem::current_path(old_);
    // A thread of the code under test (the live notes' writer) may still be writing in it.
    WaitUntil([this] {
      std::error_code error;
      std::filesystem::remove_all(dir_, error);
      return !error;
    });
  }
  const std::string& path() const { return dir_; }

 private:
  std::filesystem::path old_;
  std::string dir_;
};

// Seconds since the epoch of a local time (the daylight saving rule of its zone decides).
inline int64_t LocalEpoch(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// A clock at a set local time; sleeping moves it on instead of waiting. Writer threads (the
// metrics') read it while a test moves it.
class FakeClock : public Clock {
 public:
  FakeClock(int year, int month, int day, int hour, int minute, int second = 0) {
    Set(year, month, day, hour, minute, second);
    SetClock(this);
  }
  ~FakeClock() override { SetClock(nullptr); }
  void Set(int year, int month, int day, int hour, int minute, int second = 0) {
    now_ =
        std::chrono::system_clock::from_time_t(LocalEpoch(year, month, day, hour, minute, second))
            .time_since_epoch();
  }
  std::chrono::system_clock::time_point Now() override {
    return std::chrono::system_clock::time_point(now_.load());
  }
  void Sleep(std::chrono::milliseconds d) override { Advance(d); }
  void Advance(std::chrono::milliseconds d) {
    auto was = now_.load();
    while (!now_.compare_exchange_weak(was, was + d)) {
    }
  }

 private:
  std::atomic<std::chrono::system_clock::duration> now_{};
};

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary);
  out << content;
}

// While one lives, no file of the process can grow past the given size (as on a full disk):
// writes beyond it fail instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  sighandler_t oldHandler_;
};

inline void MakeExecutable(const std::string& name, const std::string& content) {
  WriteFile(name, content);
  std::filesystem::permissions(name, std::filesystem::perms::owner_all);
}
