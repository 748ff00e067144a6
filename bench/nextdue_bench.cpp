// The next due minute of the slowest kinds of schedule line: rare dates, dates that never come,
// a day and a weekday that meet once in decades; microseconds per call. A LIST reply computes
// one per data-file entry under the process lock.
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/critsec.h"
#include "queue/due.h"
#include "queue/parser.h"

int main() {
  CritSec lock;  // the parser reaches the lists' counters
  const char* lines[] = {"* * * * * X.EXE",     "0 8 * * 1-5 X.EXE", "0 12 29 2 * X.EXE",
                         "0 12 29 2 1 X.EXE",   "0 0 31 4 * X.EXE",  "0 0 31 4,6,9,11 * X.EXE",
                         "59 23 31 12 0 X.EXE", "70 * * * * X.EXE"};
  DateTime from;
  from.year = 2026;
  from.month = 12;
  from.day = 22;
  from.hours = 8;
  constexpr int kCalls = 2000;
  for (const char* line : lines) {
    std::string text = line;
    uint16_t status;
    std::unique_ptr<QueueEntry> e(Process_Line(text, -1, kScheduleLine, status));
    auto t0 = std::chrono::steady_clock::now();
    std::optional<DateTime> due;
    for (int i = 0; i < kCalls; ++i)
      due = NextDueMinute(*e, from);
    auto spent = std::chrono::steady_clock::now() - t0;
    double us = std::chrono::duration<double, std::micro>(spent).count() / kCalls;
    if (due) {
      printf("%-26s %04d-%02d-%02d %02d:%02d  %8.2f us\n", line, due->year, due->month, due->day,
             due->hours, due->minutes, us);
    } else {
      printf("%-26s never             %8.2f us\n", line, us);
    }
  }
}
