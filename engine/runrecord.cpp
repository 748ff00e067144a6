#include "engine/runrecord.h"

#include <algorithm>
#include <climits>
#include <set>

#include "engine/launcher.h"
#include "platform/clock.h"
#include "platform/termqueue.h"
#include "queue/queue.h"
#include "queue/sessionindex.h"
#include "terminals/sessionoutput.h"

namespace {

// A shell reports a program killed by signal n as 128 + n.
constexpr uint16_t kSignalBase = 128;
constexpr uint16_t kLastSignal = 64;
// A macro check that answers this lets the program start.
constexpr int32_t kCheckGoesOn = 1;

std::set<uint32_t>& stoppedSessions = *new std::set<uint32_t>;

RunRecord RecordOf(RunMode mode, const QueueEntry& e) {
  RunRecord r;
  r.kind = mode == kRunMacroCheck ? "check" : e.atTime() ? "at" : "entry";
  r.number = e.queueNo;
  r.program = e.program;
  r.expectedRc = mode == kRunMacroCheck ? kCheckGoesOn : e.expectedRc;
  r.start = mode == kRunMacroCheck ? e.checkStart() : e.lastStart;
  r.end = DosGetEpochSeconds();
  return r;
}

}  // namespace

void RecordSessionEnd(const TermElement& element, const LiveSession* live) {
  bool stopped = stoppedSessions.erase(element.sessionId) != 0;
  QueueEntry* e = nullptr;
  if (!live || !live->at)
    e = EntryOfSession(queueList, element.sessionId);
  if (!e && (!live || live->at))
    e = EntryOfSession(atList, element.sessionId);
  if (!e)
    return;  // deleted while it ran: no entry to file it under
  bool check = live ? live->macroCheck : e->state == MacroCHK;
  if (!live && !check && e->state != Running)
    return;
  RunMode mode = check ? kRunMacroCheck : kRunProgram;
  RunRecord r = RecordOf(mode, *e);
  r.rc = element.result;
  r.met = r.rc == r.expectedRc;
  r.how = stopped ? RunHow::kStopped
          : element.result > kSignalBase && element.result <= kSignalBase + kLastSignal
              ? RunHow::kSignal
              : RunHow::kExit;
  if (!check)
    e->lastDuration = static_cast<int32_t>(std::min<int64_t>(r.Duration(), INT32_MAX));
  RecordRunEnd(live ? live->run : e->outputRun, OutputFolderOf(mode, *e), r);
}

void RecordFailedStart(RunMode mode, const QueueEntry& entry) {
  RunRecord r = RecordOf(mode, entry);
  r.start = r.end;
  r.how = RunHow::kFailedStart;
  RecordRunEnd(0, OutputFolderOf(mode, entry), r);
}

void NoteStoppedSession(uint32_t sessionId) {
  stoppedSessions.insert(sessionId);
}
