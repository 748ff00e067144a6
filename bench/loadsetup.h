// What the benchmarks of reading the data and AT files share: a clock whose pauses take no time
// and a fresh folder to work in.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/clock.h"

// The reader's short pause after a load is not part of what is measured.
class NoPauseClock : public Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  void Sleep(std::chrono::milliseconds) override {}
};

// Makes a new folder under /tmp and works in it; its path.
inline std::string EnterBenchFolder() {
  char tmpl[] = "/tmp/tvxbench.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::current_path(dir);
  return dir;
}
