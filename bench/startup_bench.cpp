// Start-up to the help bars on a 1,000-entry data file, apart from its fixed pauses (the
// 500 ms before the help bars and the reader's 100 ms after each read), which are counted and
// taken out.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/hooks.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "platform/critsec.h"

namespace {

// The real clock, adding up the sleeps of the thread that measures.
class PauseCountingClock : public Clock {
 public:
  std::thread::id measured = std::this_thread::get_id();
  std::chrono::milliseconds paused{0};
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  void Sleep(std::chrono::milliseconds d) override {
    if (std::this_thread::get_id() == measured)
      paused += d;
    WaitOutsideLock unlocked;
    std::this_thread::sleep_for(d);
  }
};

}  // namespace

int main() {
  RegisterHooks();
  char tmpl[] = "/tmp/tvxstart.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::filesystem::current_path(dir);
  std::ofstream("job.sh") << "#!/bin/sh\nexit 0\n";
  {
    std::ofstream dat("Tavrix.DAT", std::ios::binary);
    for (int i = 0; i < 1000; ++i)
      dat << i % 60 << " " << i % 24 << " * * * job.sh " << i << "\r\n";
  }
  PauseCountingClock clock;
  SetClock(&clock);
  auto t0 = std::chrono::steady_clock::now();
  StartUp();
  auto total = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0);
  printf(
      "start-up to the help bars: %.1f ms, of which fixed pauses %lld ms: %.1f ms of work "
      "(target under 100 ms)\n",
      total.count(), static_cast<long long>(clock.paused.count()),
      total.count() - static_cast<double>(clock.paused.count()));
  fflush(stdout);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  _exit(0);
}
