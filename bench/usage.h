// What a benchmark reads of its own use of the machine: CPU time and resident memory.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

// User and system CPU seconds of a getrusage() reading.
inline double CpuSecondsOf(const rusage& use) {
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// The process's resident memory now, in KiB.
inline double ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * (static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0);
}
