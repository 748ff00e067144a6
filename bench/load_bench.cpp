// Loading a data file of 10,000 schedule lines whose programs exist, beside a plain loop that
// reads the same file line by line and checks each program's existence.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/hooks.h"
#include "bench/loadsetup.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"

namespace {

constexpr int kLines = 10000;
constexpr int kPrograms = 200;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Reads every line and checks that its program (the first word after the fields that does not
// begin with "/") exists.
int PlainLoop() {
  SharedFile file;
  file.Open(kDataFile, OpenMode::Read);
  std::string line;
  int found = 0;
  while (file.ReadLine(line)) {
    size_t pos = 0;
    for (int i = 0; i < 5; ++i)
      pos = line.find(' ', pos) + 1;
    while (line[pos] == '/')
      pos = line.find(' ', pos) + 1;
    std::string program = line.substr(pos, line.find(' ', pos) - pos);
    struct stat st;
    if (stat(program.c_str(), &st) == 0)
      ++found;
  }
  return found;
}

}  // namespace

int main() {
  RegisterHooks();
  CritSec lock;  // one thread, as the program's main thread works
  NoPauseClock clock;
  SetClock(&clock);
  std::string dir = EnterBenchFolder();
  for (int p = 0; p < kPrograms; ++p)
    std::ofstream("job" + std::to_string(p) + ".sh") << "#!/bin/sh\n";
  {
    std::ofstream dat(kDataFile, std::ios::binary);
    for (int i = 0; i < kLines; ++i)
      dat << i % 60 << " " << i % 24 << " * * 1-5 /NU job" << i % kPrograms << ".sh --run " << i
          << "\r\n";
  }

  auto t0 = std::chrono::steady_clock::now();
  int found = PlainLoop();
  auto t1 = std::chrono::steady_clock::now();
  size_t before = mallinfo2().uordblks;
  auto t2 = std::chrono::steady_clock::now();
  DatFile(kReadDataFile);
  auto t3 = std::chrono::steady_clock::now();
  size_t after = mallinfo2().uordblks;

  double plain = Seconds(t1 - t0), load = Seconds(t3 - t2);
  printf("lines: %d, programs found by the plain loop: %d, entries loaded: %d\n", kLines, found,
         scheduler.queueList().count);
  printf("plain loop:        %8.3f s\n", plain);
  printf("DatFile:           %8.3f s  (%.2f x the plain loop; target <= 2)\n", load, load / plain);
  printf("memory per entry:  %8.0f bytes (target < 2048)\n",
         static_cast<double>(after - before) / scheduler.queueList().count);
  ClearQueue(kClearBothLists);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
}
