// 1,000 entries due in the same minute, each a small shell script, started by one clock cycle
// with logging on: the time from the cycle's start to the first and the last start, and the
// starts per second, beside this machine's own rate of posix_spawn plus waitpid of /bin/true.
// Then the clock thread idle: its wake-ups over several minutes and the CPU time it used.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/hooks.h"
#include "bench/usage.h"
#include "engine/clockthread.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/sessions.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"

extern char** environ;

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kEntries = 1000;

double Ms(Steady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Forwards to the real session manager and notes when each start returned.
class TimedSessions : public SessionManager {
 public:
  explicit TimedSessions(SessionManager* real) : real_(real) {}
  std::vector<Steady::time_point> starts;
  SessionStart Start(const STARTDATA& d, const std::string& dir) override {
    SessionStart s = real_->Start(d, dir);
    starts.push_back(Steady::now());
    return s;
  }
  // Starts made together end together: each is noted when the whole group returned.
  void StartAll(std::vector<StartJob>& jobs) override {
    real_->StartAll(jobs);
    starts.insert(starts.end(), jobs.size(), Steady::now());
  }
  uint16_t Set(uint32_t id, const STATUSDATA& s) override { return real_->Set(id, s); }
  uint16_t Stop(uint16_t scope, uint32_t id) override { return real_->Stop(scope, id); }
  uint16_t Select(uint32_t id) override { return real_->Select(id); }

 private:
  SessionManager* real_;
};

double SpawnRate() {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  auto t0 = Steady::now();
  for (int i = 0; i < kEntries; ++i) {
    pid_t pid;
    posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
    waitpid(pid, nullptr, 0);
  }
  return kEntries / std::chrono::duration<double>(Steady::now() - t0).count();
}

// Counts the clock thread's sleeps; the time it reports runs sixty times as fast.
class FastClock : public Clock {
 public:
  std::atomic<int> sleeps{0};
  std::chrono::system_clock::time_point Now() override {
    auto real = std::chrono::system_clock::now();
    return start_ + (real - realStart_) * 60;
  }
  void Sleep(std::chrono::milliseconds d) override {
    ++sleeps;
    WaitOutsideLock unlocked;
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(d) / 60);
  }

 private:
  std::chrono::system_clock::time_point realStart_ = std::chrono::system_clock::now();
  std::chrono::system_clock::time_point start_ = realStart_;
};

}  // namespace

int main() {
  RegisterHooks();
  char tmpl[] = "/tmp/tvxdispatch.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::current_path(dir);
  std::ofstream("job.sh") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions("job.sh", std::filesystem::perms::owner_all);
  {
    std::ofstream dat(kDataFile, std::ios::binary);
    for (int i = 0; i < kEntries; ++i)
      dat << "* * * * * job.sh " << i << "\r\n";
  }
  LOG(kLogSetFileName, "Tavrix.LOG");
  DatFile(kReadDataFile);
  std::thread(DRQueue).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  double rate = SpawnRate();
  TimedSessions timed(RealSessionManager());
  SetSessionManager(&timed);
  DateTime now = DosGetDateTime();
  auto t0 = Steady::now();
  ClockCycle(now);
  auto t1 = Steady::now();
  SetSessionManager(nullptr);
  double first = Ms(timed.starts.front() - t0), last = Ms(timed.starts.back() - t0);
  printf("posix_spawn + waitpid of /bin/true: %.0f a second\n", rate);
  printf("%zu starts in one cycle: first after %.2f ms (target 5), last after %.1f ms\n",
         timed.starts.size(), first, last);
  double starts = static_cast<double>(timed.starts.size());
  printf("starts a second: %.0f (%.0f%% of the spawn rate; target 80%%), cycle %.1f ms\n",
         starts / (last / 1000), 100 * starts / (last / 1000) / rate, Ms(t1 - t0));
  for (int i = 0; i < 200; ++i) {
    {
      CritSec lock;
      if (NoneRunning(scheduler.queueList()))
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Idle: no entry due; five minutes pass in five seconds.
  {
    CritSec lock;
    ClearQueue(kClearBothLists);
  }
  std::ofstream(kDataFile, std::ios::binary) << "0 0 1 1 * job.sh\r\n";
  DatFile(kReadDataFile);
  FastClock fast;
  SetClock(&fast);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  std::thread(ClockThread).detach();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  getrusage(RUSAGE_SELF, &after);
  double cpu = (CpuSecondsOf(after) - CpuSecondsOf(before)) * 1e3;
  printf("idle: %d clock wake-ups in 5 minutes (one a minute, plus the first), %.1f ms CPU\n",
         fast.sleeps.load(), cpu);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  fflush(stdout);
  _exit(0);
}
