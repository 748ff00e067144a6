// The schedule language: one line of text becomes one queue entry.
//
//   schedule line = minutes hours days months dow {switch} program [arguments]
//                 | "@" word {switch} program [arguments]     "@daily" for "0 0 * * *", ...
//   AT line       = "@" date time enteredDate enteredTime {switch} program [arguments]
//   field         = item {"," item}
//   item          = ["!"] ("*" | value ["-" value]) ["/" step]    a step needs "*" or a range
//   value         = digits | month or weekday name                 (weekday 7 is Sunday)
//
// Words are separated by blanks (spaces and tabs). A time field that is not of this grammar
// (cron's own) refuses the line with a note naming the field and its text; a value out of the
// field's range draws a note and never matches. Other doubtful input is reported as a note
// through LOG and otherwise accepted; a line that is no schedule line at all is refused with a
// note.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "queue/queue.h"

enum ParseStatus : uint16_t {
  kParseOk = 0,
  kParseRejected = 1,
  kParseNoMemory = 2,
  kParseAtPast = 3,
};

enum LineKind { kScheduleLine = 0, kAtLine = 1 };

// Values a field list may hold; more are dropped with a note, so no line can exhaust memory.
constexpr size_t kValueListCapacity = 1024;
static_assert(kValueListCapacity <= TimeFields::kMaxValues);
// Capacities of the AT words: the two entered-on words together, the run date and time together.
constexpr size_t kEnteredOnCapacity = 18;
constexpr size_t kAtTimeCapacity = 15;

// Parses text (changed: words are taken off its front) into a new Ready entry that is neither
// linked nor numbered, or returns none with status set. With kParseAtPast the text holds the
// whole line again. lineNumber: the file line, 0 for the pipe or a new editor entry, -1 for an
// entry parsed again after editing (the entry counters are then left alone).
QueueEntry* Process_Line(std::string& text, int32_t lineNumber, int kind, uint16_t& status)
    TVX_REQUIRES(processLock);

// What the parser learns of a program word on disk: whether it exists and its type flags.
struct ProgramFacts {
  bool found = false;
  uint32_t typeFlags = 0;
};

// While one lives, the parser looks up each program word on disk once (one read of a file:
// the files do not change meanwhile in a way that matters). Belongs to the thread that made it.
class ProgramFactsCache {
 public:
  ProgramFactsCache();
  ~ProgramFactsCache();
  ProgramFactsCache(const ProgramFactsCache&) = delete;
  ProgramFactsCache& operator=(const ProgramFactsCache&) = delete;
  std::unordered_map<std::string, ProgramFacts> facts;

 private:
  ProgramFactsCache* outer_;
};

// True for an "@reboot" entry: the clock never finds it due; it runs once when Tavrix starts.
bool RunsAtStart(const QueueEntry& entry);

// The words of a schedule line as the parser reads them: its five time fields (an "@" word
// stands alone in the first) and the words behind them.
struct ScheduleWords {
  std::string fields[5];
  std::vector<std::string> rest;
};
ScheduleWords SplitScheduleLine(std::string_view line);

// Why the text is no time field of the field (0 minutes ... 4 days of week), empty when it is
// one; the parser's own reading, for tools that check lines without parsing them whole.
std::string TimeFieldProblem(int field, std::string_view text);
// "MIN", "HOUR", "DAY", "MONTH", "DOW": the field's name in the notes.
const char* TimeFieldName(int field);

// Decimal number as the C runtime reads it: leading blanks and a sign, digits up to the first
// other character, 0 without digits. Saturates instead of overflowing.
long ReadDecimal(std::string_view text, size_t from = 0);
