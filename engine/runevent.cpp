#include "engine/runevent.h"

#include <chrono>

#include "engine/endnotice.h"
#include "engine/launcher.h"
#include "engine/metrics.h"
#include "engine/monitor.h"
#include "engine/notices.h"
#include "engine/runrecord.h"
#include "platform/clock.h"
#include "queue/queue.h"
#include "ui/mainscreen.h"

namespace {

void LogRunEvent(const RunEvent& e) {
  switch (e.kind) {
    case RunEventKind::kEnded:
    case RunEventKind::kChecked:
      LogEndEvent(e);
      break;
    case RunEventKind::kStopped:
      break;  // its end tells it
    default:
      LogStartEvent(e);
  }
}

void RepaintForRunEvent(const RunEvent& e) {
  switch (e.kind) {
    case RunEventKind::kStarted:
      PaintCounters();
      if (!e.at)
        PaintState(e.entry);
      if (e.foreground)
        BringStartToFront(*e.entry);
      break;
    case RunEventKind::kEnded:
    case RunEventKind::kChecked:
      PaintCounters();
      if (!e.entry)
        break;
      // An ended AT entry no longer counts as an entry and shows no state word.
      if (!e.at)
        PaintState(e.entry);
      if (e.kind == RunEventKind::kEnded && (e.entry->notifyUser == 1 || e.entry->notifyUser == 2))
        PostEndNotice(e.rc, *e.entry);
      break;
    case RunEventKind::kFailedStart:
      if (e.at)
        PaintCounters();
      PaintState(e.entry);
      break;
    case RunEventKind::kSkipped:
      PaintState(e.entry);
      break;
    default:
      break;
  }
}

}  // namespace

const char* StartFailureWord(StartFailure why) {
  switch (why) {
    case StartFailure::kNone:
      return "";
    case StartFailure::kDrive:
      return "drive";
    case StartFailure::kDirectory:
      return "directory";
    case StartFailure::kNotFound:
      return "not-found";
    case StartFailure::kNoSession:
      return "no-session";
    case StartFailure::kOther:
      return "start-failed";
  }
  return "";
}

RunEvent RunEventOf(RunEventKind kind, RunMode mode, const QueueEntry& entry) {
  RunEvent e;
  e.kind = kind;
  e.mode = mode;
  e.entry = &entry;
  e.key = KeyOf(entry);
  e.at = entry.atTime().has_value();
  e.when = EpochSecondsToTheMillisecond();
  e.end = DosGetEpochSeconds();
  e.start = mode == kRunMacroCheck ? entry.checkStart() : entry.lastStart;
  return e;
}

void TellRunEvent(const RunEvent& event) {
  LogRunEvent(event);
  RepaintForRunEvent(event);
  RecordRunEvent(event);
  NoteRunEvent(event);
  PostRunNotice(event);
}
