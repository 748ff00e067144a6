// Schedule lines and AT lines into the parser.
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "log/log.h"
#include "queue/due.h"
#include "queue/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.substr(0, line.find('\0'));
  for (int kind : {kScheduleLine, kAtLine}) {
    std::string text = line;
    uint16_t status = 0;
    std::unique_ptr<QueueEntry> e(Process_Line(text, 1, kind, status));
    if (e && (e->path.size() > kPathCapacity || e->program.size() > kProgramCapacity ||
              e->options.size() > kOptionsCapacity))
      __builtin_trap();
    if (!e && status == kParseOk) __builtin_trap();
    // The next due minute is one the clock accepts, never one before the start.
    if (e && kind == kScheduleLine) {
      DateTime from;
      from.year = 2026, from.month = 12, from.day = 22, from.hours = 8, from.minutes = 0;
      std::optional<DateTime> due = NextDueMinute(*e, from);
      if (due && (!IsDue(*e, *due) || std::tie(due->year, due->month, due->day, due->hours, due->minutes) <
                                          std::tie(from.year, from.month, from.day, from.hours, from.minutes)))
        __builtin_trap();
    }
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"0 8 * * 1-5 /NU:0 C:\\JOBS\\BACKUP.CMD /Q", "!10-12,5 20-8 32 13 7 /SIZE:80,25 /POS:1, X.EXE a",
          "@ 12/22/126 08:00 12/21/126 17:00 /M:chk /WIND- /FG x.sh arg", "* * * * * /PM /VDM /OS2 y.bat",
          "@ 1/5/95 8:0 a b"};
}
