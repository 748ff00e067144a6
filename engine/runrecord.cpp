/*
 * Turns run events into history records, filed under the output folder that the entry and the
 * run's mode give. A start is noted as live, ends and failed starts are recorded as final, and the
 * other kinds write nothing.
 */
#include "engine/runrecord.h"

#include "engine/runevent.h"
#include "platform/childstart.h"
#include "queue/outputfolder.h"
#include "queue/queue.h"
#include "queue/sessionindex.h"
#include "terminals/sessionoutput.h"

namespace {

// A macro check that answers this lets the program start.
constexpr int32_t kCheckGoesOn = 1;

RunRecord RecordOf(const RunEvent& event) {
  const QueueEntry& e = *event.entry;
  RunRecord r;
  bool check = event.mode == kRunMacroCheck;
  r.kind = check ? "check" : event.at ? "at" : "entry";
  r.number = e.queueNo;
  r.program = e.program;
  // A check is measured against 1, not the entry's own expected code: a check that returns 0 is
  // filed as not met.
  r.expectedRc = check ? kCheckGoesOn : e.expectedRc;
  r.start = event.start;
  r.end = event.end;
  r.processId = static_cast<int>(event.processId);
  return r;
}

}  // namespace

void RecordRunEvent(const RunEvent& event) {
  if (!event.entry)
    return;  // deleted while it ran: no entry to file it under
  std::string folder = OutputFolderOf(event.mode, *event.entry);
  RunRecord r = RecordOf(event);
  switch (event.kind) {
    case RunEventKind::kStarted:
      NoteRunLive(KeptOutputRoot(), folder, r);
      break;
    case RunEventKind::kEnded:
    case RunEventKind::kChecked:
      r.rc = event.rc;
      r.met = r.rc == r.expectedRc;
      r.how = event.how;
      RecordRunEnd(event.outputRun, folder, r);
      break;
    case RunEventKind::kFailedStart:
      r.how = RunHow::kFailedStart;
      // Run 0 means no output; rc and met keep the record's defaults.
      RecordRunEnd(0, folder, r);
      break;
    default:
      break;
  }
}

int RecordUnseenEnds() {
  return RecordUnseenRuns(KeptOutputRoot(), ProcessExists);
}
