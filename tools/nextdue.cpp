#include "tools/nextdue.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "queue/datfile.h"
#include "queue/due.h"
#include "queue/parser.h"
#include "tools/datcheck.h"

namespace {

bool Number(const std::string& text, long& value) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stol(text);
  return true;
}

// The wall-clock minute after t: the clock examines every local minute, the hour that daylight
// saving skips included.
DateTime MinuteAfter(const DateTime& t) {
  using namespace std::chrono;
  int total = t.hours * 60 + t.minutes + 1;
  sys_days day = sys_days{year{t.year} / t.month / t.day} + days{total / 1440};
  year_month_day ymd{day};
  DateTime next;
  next.year = static_cast<uint16_t>(static_cast<int>(ymd.year()));
  next.month = static_cast<uint8_t>(static_cast<unsigned>(ymd.month()));
  next.day = static_cast<uint8_t>(static_cast<unsigned>(ymd.day()));
  next.hours = static_cast<uint8_t>(total % 1440 / 60);
  next.minutes = static_cast<uint8_t>(total % 60);
  next.weekday = static_cast<uint8_t>(weekday{day}.c_encoding());
  return next;
}

// How many times the local minute occurs: 0 in the hour daylight saving skips, 2 in the hour
// it repeats.
int Occurrences(const DateTime& t) {
  int found = 0;
  time_t seen = -1;
  for (int dst : {0, 1}) {
    struct tm tm = LocalTmOf(t, dst);
    time_t when = mktime(&tm);
    struct tm back;
    if (when != -1 && when != seen && localtime_r(&when, &back) && back.tm_hour == t.hours &&
        back.tm_min == t.minutes && back.tm_mday == t.day) {
      ++found;
      seen = when;
    }
  }
  return found;
}

}  // namespace

int NextCommand(const std::vector<std::string>& args) {
  long number = -1, count = 10;
  std::string folder;
  for (size_t i = 1; i < args.size(); ++i) {
    if ((args[i] == "-n" || args[i] == "-C") && i + 1 < args.size()) {
      bool ok = args[i] == "-C" ? (folder = args[i + 1], true) : Number(args[i + 1], count);
      ++i;
      if (!ok || count < 1) {
        fprintf(stderr, "tvxctl: next: -n takes a number of minutes above 0\n");
        return 1;
      }
    } else if (number < 0 && Number(args[i], number)) {
    } else {
      fprintf(stderr, "tvxctl: next takes NUMBER [-n COUNT] [-C DIR], not '%s'\n", args[i].c_str());
      return 1;
    }
  }
  if (number < 0) {
    fprintf(stderr, "tvxctl: next: the entry's NUMBER is needed (tvxctl list shows them)\n");
    return 1;
  }
  std::string name = folder.empty() ? kDataFile : folder + "/" + kDataFile;
  std::string text;
  if (!ReadWholeFile(name, text)) {
    fprintf(stderr, "tvxctl: next: %s cannot be read: %s\n", name.c_str(), strerror(errno));
    return 1;
  }
  CheckedFile file = CheckDataText(text);
  for (const CheckedLine& line : file.lines) {
    if (!line.entry || line.entry->queueNo != number)
      continue;
    const QueueEntry& entry = *line.entry;
    printf("#%03ld %s\n", number, line.text.c_str());
    if (RunsAtStart(entry)) {
      printf("runs once each time Tavrix starts, never by the clock\n");
      return 0;
    }
    DateTime from = DosGetDateTime();
    for (long i = 0; i < count; ++i) {
      std::optional<DateTime> due = NextDueMinute(entry, from);
      if (!due) {
        printf(i == 0 ? "never due\n" : "no later minute\n");
        break;
      }
      static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
      int occurs = Occurrences(*due);
      const char* note = occurs == 0 ? "  (daylight saving skips this hour: started when the "
                                       "clocks go forward)"
                         : occurs == 2 && !entry.hours()
                             ? "  (the hour repeats as the clocks go back: runs in both)"
                             : "";
      printf("%04d-%02d-%02d %02d:%02d %s%s\n", due->year, due->month, due->day, due->hours,
             due->minutes, days[due->weekday % 7], note);
      from = MinuteAfter(*due);
    }
    return 0;
  }
  fprintf(stderr, "tvxctl: next: %s has no entry %ld (it has %d)\n", name.c_str(), number,
          file.entries);
  return 4;
}
