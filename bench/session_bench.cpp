// 1,000 sessions started by one clock cycle, without output (as before sessions had terminals)
// and on terminals: the start rate, and Tavrix's resident memory per running session when the
// sessions are silent and when each prints ten lines, and after they have ended; and Tavrix's
// resident memory idle, at the peak and a minute after a busy minute of 1,000 sessions of 100
// lines (TVX_BENCH_AFTER_SECONDS sets the wait).
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/usage.h"
#include "engine/clockthread.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/memory.h"
#include "platform/sessions.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "terminals/sessionoutput.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr int kEntries = 1000;

void WaitUntilNoneRuns() {
  for (int i = 0; i < 600; ++i) {
    {
      CritSec lock;
      if (NoneRunning(scheduler.queueList()))
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  WaitForKeptRuns();
}

struct Figures {
  double rate;        // starts a second
  double runningKiB;  // growth per running session
  double endedKiB;    // growth per session once all ended
};

// kEntries entries due every minute, each running the shell script `job` with its number.
void LoadEntriesOf(const char* job) {
  std::ofstream("job.sh") << "#!/bin/sh\n" << job << "\n";
  std::filesystem::permissions("job.sh", std::filesystem::perms::owner_all);
  {
    std::ofstream dat(kDataFile, std::ios::binary);
    for (int i = 0; i < kEntries; ++i)
      dat << "* * * * * job.sh " << i << "\r\n";
  }
  {
    CritSec lock;
    ClearQueue(kClearBothLists);
  }
  DatFile(kReadDataFile);
}

Figures Measure(SessionOutputs outputs, const char* job) {
  SetSessionOutputs(outputs);
  LoadEntriesOf(job);
  malloc_trim(0);
  double before = ResidentKiB();
  auto t0 = Steady::now();
  ClockCycle(DosGetDateTime());
  double seconds = std::chrono::duration<double>(Steady::now() - t0).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the output has come
  double running = ResidentKiB();
  WaitUntilNoneRuns();
  malloc_trim(0);
  double ended = ResidentKiB();
  return Figures{kEntries / seconds, (running - before) / kEntries, (ended - before) / kEntries};
}

// Resident memory of a busy minute: idle before it, at its peak, and a minute after its last
// session ended, with no trim of the benchmark's own: what Tavrix gives back by itself.
struct MemoryFigures {
  double idleKiB, peakKiB, afterKiB;
};

MemoryFigures MeasureBusyMinute(int afterSeconds) {
  SetSessionOutputs(SessionOutputs::kTerminals);
  LoadEntriesOf("i=0\nwhile [ $i -lt 100 ]; do echo \"line $i of job $1\"; i=$((i+1)); done");
  MemoryFigures figures{ResidentKiB(), 0, 0};
  std::atomic<bool> busy{true};
  std::thread sampler([&] {
    while (busy) {
      figures.peakKiB = std::max(figures.peakKiB, ResidentKiB());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ClockCycle(DosGetDateTime());
  WaitUntilNoneRuns();
  busy = false;
  sampler.join();
  std::this_thread::sleep_for(std::chrono::seconds(afterSeconds));
  figures.afterKiB = ResidentKiB();
  return figures;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/tvxsessions.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::current_path(dir);
  LOG(kLogSetFileName, "Tavrix.LOG");
  std::ofstream(kDataFile, std::ios::binary) << "0 0 1 1 * job.sh\r\n";
  DatFile(kReadDataFile);
  LimitMemoryArenas();  // as Tavrix's start-up does
  std::thread(DRQueue).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const char* after = getenv("TVX_BENCH_AFTER_SECONDS");
  MemoryFigures busy = MeasureBusyMinute(after ? atoi(after) : 60);
  Measure(SessionOutputs::kTerminals, "exit 0");  // warms the allocator and the reader
  Figures none = Measure(SessionOutputs::kNone, "sleep 3");
  Figures silent = Measure(SessionOutputs::kTerminals, "sleep 3");
  Figures printing = Measure(
      SessionOutputs::kTerminals,
      "for i in 1 2 3 4 5 6 7 8 9 10; do echo \"line $i of the job's output\"; done; sleep 3");
  printf("%d sessions, each started by one clock cycle:\n", kEntries);
  printf("  without output:       %6.0f starts a second, %6.2f KiB per running session\n",
         none.rate, none.runningKiB);
  printf(
      "  on terminals, silent: %6.0f starts a second (%.0f%% of the rate without; target 80%%), "
      "%6.2f KiB per running session (target under 4)\n",
      silent.rate, 100 * silent.rate / none.rate, silent.runningKiB);
  printf(
      "  on terminals, 10 lines each: %6.2f KiB per running session (target under 64), "
      "%6.2f KiB per session once all ended\n",
      printing.runningKiB, printing.endedKiB);
  printf(
      "  a busy minute of %d sessions, 100 lines each: resident %.1f MiB idle, %.1f MiB at the "
      "peak, %.1f MiB a minute after (target within 1 MiB of idle)\n",
      kEntries, busy.idleKiB / 1024, busy.peakKiB / 1024, busy.afterKiB / 1024);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  fflush(stdout);
  _exit(0);
}
