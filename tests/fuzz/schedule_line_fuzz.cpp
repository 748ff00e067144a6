// Schedule lines and AT lines into the parser.
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "log/log.h"
#include "platform/critsec.h"
#include "queue/due.h"
#include "queue/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));
  CritSec lock;  // the parser counts the entries in the lists
  for (int kind : {kScheduleLine, kAtLine}) {
    std::string text = line;
    uint16_t status = 0;
    std::unique_ptr<QueueEntry> e(Process_Line(text, 1, kind, status));
    if (e && (e->path().size() > kPathCapacity || e->program.size() > kProgramCapacity ||
              e->options().size() > kOptionsCapacity))
      __builtin_trap();
    if (!e && status == kParseOk)
      __builtin_trap();
    // The next due minute is one the clock accepts, never one before the start.
    if (e && kind == kScheduleLine) {
      DateTime from;
      from.year = 2026, from.month = 12, from.day = 22, from.hours = 8, from.minutes = 0;
      std::optional<DateTime> due = NextDueMinute(*e, from);
      if (due && (!IsDue(*e, *due) ||
                  std::tie(due->year, due->month, due->day, due->hours, due->minutes) <
                      std::tie(from.year, from.month, from.day, from.hours, from.minutes)))
        __builtin_trap();
    }
  }
  return 0;
}
