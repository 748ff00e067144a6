// The AT file "Tavrix.AT": one AT line per one-shot job, added when a job is accepted and
// removed when it starts. AR_ATLine is its only writer. Every change opens it exclusively;
// when that fails the line waits and goes out with the next change or flush: an addition in
// "PATAdd.TVX" at once (an accepted line is always on the disk), a removal in memory and at
// shutdown in "PATKill.TVX", both replayed by the next start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atpipe/attime.h"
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
// Writes what waits for the AT file; true when nothing is left pending, so that a reread of the
// file cannot drop an entry whose line has not reached it yet.
inline bool AtFileSettled() {
  return AR_ATLine(kAtFlush, "Flush") == 1;
}

// kAtFull: the AT list holds 65535 entries (the pipe's reply "3").
enum AtLineResult { kAtAccepted = 0, kAtMalformed = 1, kAtPassed = 2, kAtFull = 3 };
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
// A file line whose minute passed less than a day ago becomes an entry that runs late
// (OverdueAtEntries); an older one is taken out of the file. A line whose words cannot be a run
// time (a month 13, a February 30) is malformed, with the reason in its log line.
int Process_ATLine(std::string& line, int32_t lineNumber);

// Reads the AT file into the AT list (inside the process lock). A line whose removal is still
// owed (the file was busy) is left out, so that a started or removed job never comes back.
// While the file is as Tavrix last wrote it, the list is not read again: the entries that ran
// are taken out and the rest numbered anew, as a read would have them.
void LoadATFile();

// Before AT entries start, their lines are claimed on the disk (added to the pending kills
// file, which the loader honours and the next start replays), so that a kill after a start and
// before the line has left the AT file cannot run the job again. A start that failed gives its
// claim back; the file goes once every claimed line has left the AT file.
void ClaimAtStarts(const std::vector<QueueEntry*>& entries);
void ReleaseFailedClaims(const std::vector<QueueEntry*>& entries);

// The AT entries that never started whose run minute (atpipe/attime.h) came before the minute
// before, and less than a day before now, oldest first: they start late.
std::vector<QueueEntry*> OverdueAtEntries(int64_t before, int64_t now);

// Takes the AT entries with this id (atpipe/atid.h) out of the AT list and their lines out of
// the AT file, unless they have started: those stay.
enum AtRemoval { kAtRemoved, kAtNoEntry, kAtStarted };
AtRemoval RemoveAtEntries(const std::string& id);

// Lines waiting in memory (tests).
size_t PendingAtAdds();
size_t PendingAtKills();
size_t AtFileRewrites();  // since the start (benchmarks)
size_t AtFileLoads();     // reads of the whole file since the start
void ResetAtFile();
