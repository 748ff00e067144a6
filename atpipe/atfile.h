// The AT file "Tavrix.AT": one AT line per one-shot job, added when a job is accepted and
// removed when it starts. AR_ATLine is its only writer. Every change opens it exclusively;
// when that fails the line waits and goes out with the next change or flush: an addition in
// "PATAdd.TVX" at once (an accepted line is always on the disk), a removal in memory and at
// shutdown in "PATKill.TVX", both replayed by the next start.
#pragma once

#include <cstdint>
#include <string>

#include "log/pendingfile.h"
#include "queue/runstate.h"

constexpr const char* kAtFile = "Tavrix.AT";
constexpr const char* kAtWorkFile = "Tavrix.NAT";
constexpr const char* kPendingAtAdds = "PATAdd.TVX";
constexpr const char* kPendingAtKills = "PATKill.TVX";
// Longest AT line: it and its line end fit a 256-byte line buffer.
constexpr size_t kAtLineCapacity = 254;

// The modes are AtLineMode's (log/pendingfile.h). Adding and removing answer 0; a flush
// answers 1 when nothing is pending afterwards.
uint16_t AR_ATLine(AtLineMode mode, const std::string& text);

enum AtLineResult { kAtAccepted = 0, kAtMalformed = 1, kAtPassed = 2 };
// While one lives (inside the process lock), removals wait on the pending kill list, so that
// many go out in one rewrite by the next flush. No file is held meanwhile: a lock held while
// programs start could linger in a starting child for a moment.
class DeferAtRemovals {
 public:
  DeferAtRemovals();
  ~DeferAtRemovals();
  DeferAtRemovals(const DeferAtRemovals&) = delete;
  DeferAtRemovals& operator=(const DeferAtRemovals&) = delete;
};

// Turns an AT line (from the file with its line number, or from the pipe with 0) into an entry
// of the AT list. A pipe line is also added to the file and, when due this minute, started.
int Process_ATLine(std::string& line, int32_t lineNumber);

// Reads the AT file into the AT list (inside the process lock). A line whose removal is still
// owed (the file was busy) is left out, so that a started or removed job never comes back.
void LoadATFile();

// Takes the AT entries with this id (atpipe/atid.h) out of the AT list and their lines out of
// the AT file, unless they have started: those stay.
enum AtRemoval { kAtRemoved, kAtNoEntry, kAtStarted };
AtRemoval RemoveAtEntries(const std::string& id);

// The current minute in the AT line's form: "%02d/%02d/%02d" 0xFA "%02d:%02d".
struct DateTime;
std::string MinuteStamp(const DateTime& when);

// Lines waiting in memory (tests).
size_t PendingAtAdds();
size_t PendingAtKills();
size_t AtFileRewrites();  // since the start (benchmarks)
void ResetAtFile();
