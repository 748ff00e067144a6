// The AT list at its largest: the start-up load of 65,535 AT entries, the reload after a minute
// in which AT jobs ran (and the full read when the file changed outside), and the rate of AT
// lines handed in through the pipe's path as the list fills from 1 to 65,535 entries. CPU time
// of this process; the target is under 0.5 s for the load and the reload, and a flat rate.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "atpipe/atfile.h"
#include "bench/loadsetup.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"

namespace {

constexpr int kFull = 65535;

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Line(int i) {
  return "@ 12/31/199 09:00 01/01/127 00:00 job.sh " + std::to_string(i);
}

void WriteAtFile(int lines) {
  std::ofstream at(kAtFile, std::ios::binary);
  for (int i = 0; i < lines; ++i)
    at << Line(i) << "\r\n";
}

// CPU seconds of one call.
template <typename F>
double Cpu(F f) {
  double t0 = CpuSeconds();
  f();
  return CpuSeconds() - t0;
}

// Ten entries run and end, as the launcher and the monitor have it.
void RunTen() TVX_REQUIRES(processLock) {
  EntryList& atList = scheduler.atList();
  {
    DeferAtRemovals gather;
    int n = 0;
    for (QueueEntry* e = atList.head; e && n < 10; e = e->next, ++n) {
      AR_ATLine(kAtRemoveLine, e->lineText);
      e->state = Running;
      ++RunningCounter(atList, e->sessionType);
    }
  }
  AR_ATLine(kAtFlush, "Flush");
  int n = 0;
  for (QueueEntry* e = atList.head; e && n < 10; e = e->next, ++n)
    MarkAtEnded(*e, 0);
}

}  // namespace

int main() {
  RegisterHooks();
  CritSec lock;  // one thread, as the program's main thread works
  NoPauseClock clock;
  SetClock(&clock);
  std::string dir = EnterBenchFolder();
  std::ofstream("job.sh") << "#!/bin/sh\n";
  std::ofstream(kDataFile) << "0 0 1 1 * job.sh\r\n";
  DatFile(kReadDataFile);

  WriteAtFile(kFull);
  double load = Cpu([] { DatFile(kReadAtFile); });
  printf("start-up load of %d AT entries:      %7.3f s CPU (target < 0.5)\n",
         scheduler.atList().count, load);
  size_t reads = AtFileLoads();
  RunTen();
  double reload = Cpu([] { DatFile(kReadAtFile); });
  printf(
      "reload after an AT minute (10 ran):   %7.3f s CPU (target < 0.5), file read again: %s, "
      "%d entries left\n",
      reload, AtFileLoads() == reads ? "no" : "yes", scheduler.atList().count);
  RunTen();
  std::ofstream(kAtFile, std::ios::app) << "# a remark added outside\r\n";
  double reread = Cpu([] { DatFile(kReadAtFile); });
  printf("reload when the file changed outside: %7.3f s CPU, %d entries\n", reread,
         scheduler.atList().count);
  double rewrite = Cpu([] {
    DeferAtRemovals gather;
    for (int i = 0; i < 10; ++i)
      AR_ATLine(kAtRemoveLine, Line(100 + i));
  });
  rewrite += Cpu([] { AR_ATLine(kAtFlush, "Flush"); });
  printf("taking 10 started lines out:          %7.3f s CPU (one rewrite)\n", rewrite);

  printf("AT lines handed in (the pipe's path, each on the disk before its answer):\n");
  const int fills[] = {1, 16384, 32768, 49152, kFull - 1000};
  double first = 0;
  for (int fill : fills) {
    ClearQueue(kClearAtList);
    WriteAtFile(fill);
    DatFile(kReadAtFile);
    auto t0 = std::chrono::steady_clock::now();
    double cpu = Cpu([fill] {
      for (int i = 0; i < 1000; ++i) {
        std::string line =
            "@ 12/31/199 10:00 01/01/127 00:00 job.sh new" + std::to_string(fill + i);
        Process_ATLine(line, 0);
      }
    });
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double rate = 1000 / wall;
    if (first == 0)
      first = rate;
    printf("  from %5d entries: %7.0f a second (%.2f x the rate at 1), %4.0f us CPU each\n", fill,
           rate, rate / first, cpu * 1e6 / 1000);
  }
  std::string line = "@ 12/31/199 11:00 01/01/127 00:00 job.sh one too many";
  printf("at %d entries one more is answered %d (3: the AT queue is full)\n",
         scheduler.atList().count, Process_ATLine(line, 0));
  ClearQueue(kClearBothLists);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
}
