/*
 * Turns a run event into log lines, choosing the text by the event's kind and by whether the entry
 * is an AT entry. Ends and starts take separate paths: the end path accepts an event whose entry
 * is gone, while the start path uses the entry untested, so those events must carry one. Nothing
 * is kept between events.
 */
#include "engine/runlog.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "engine/runevent.h"
#include "log/log.h"
#include "queue/queue.h"

namespace {

void LogLaunch(const QueueEntry* entry, bool isAt) {
  // The comment goes to the file alone, as a line of its own ahead of the launch line.
  if (std::optional<std::string_view> comment = entry->comment())
    LOG(kLogFile, "\xFE %.*s", static_cast<int>(comment->size()), comment->data());
  const char* kind = isAt ? "AT #" : "#";
  LOG(kLogScreen, "Launching %s%03d %s", kind, entry->queueNo, entry->program.c_str());
  // A view need not end in a zero byte, so its length is passed along with it.
  std::string_view options = entry->options();
  LOG(kLogFile, "Launching %s%03d %s %.*s", kind, entry->queueNo, entry->program.c_str(),
      static_cast<int>(options.size()), options.data());
}

void LogStartEvent(const RunEvent& event) {
  const QueueEntry* entry = event.entry;
  switch (event.kind) {
    case RunEventKind::kStarted:
      // The start of a macro check logs nothing.
      if (event.mode == kRunProgram)
        LogLaunch(entry, event.at);
      break;
    case RunEventKind::kSkipped:
      LOG(kLogBoth, "NOTE: Queue #%03d was Skipped!", entry->queueNo);
      break;
    case RunEventKind::kStillRunning:
      LOG(kLogBoth, "Queue #%03d, All ready running!", entry->queueNo);
      break;
    case RunEventKind::kFailedStart:
      // A failed program start gets its launch line too, so the error below follows the launch it
      // belongs to; a failed check logs the error alone.
      if (event.mode == kRunProgram)
        LogLaunch(entry, event.at);
      {
        // The Parts' text first, then the entry and what the start could not use.
        char number[16];
        snprintf(number, sizeof number, "%s%03d ", event.at ? "AT #" : "#", entry->queueNo);
        std::string about = number + event.failedProgram;
        // For entry 7, program EDIT and detail D:\X this gives "#007 EDIT: D:\X", or "#007 EDIT
        // D:\X" when the reason is kOther.
        if (!event.failedDetail.empty())
          about += (event.why == StartFailure::kOther ? " " : ": ") + event.failedDetail;
        switch (event.why) {
          case StartFailure::kDrive:
            // Drives count from 1: 1 + 64 is 'A', 3 + 64 is 'C'.
            LOG(kLogBoth, "ERROR: Can't Change to Drive %c:  %s",
                static_cast<char>(entry->drive + 64), about.c_str());
            break;
          case StartFailure::kDirectory:
            LOG(kLogBoth, "ERROR: Can't Change To Directory  %s", about.c_str());
            break;
          case StartFailure::kNotFound:
            LOG(kLogBoth, "ERROR: DSS - File Not Found!  %s", about.c_str());
            break;
          case StartFailure::kNoSession:
            LOG(kLogBoth, "ERROR: DSS - No Session Available!  %s", about.c_str());
            break;
          default:
            LOG(kLogBoth, "ERROR: DosStartSession Failed! RC: %ld  %s", event.startResult,
                about.c_str());
        }
        break;
      }
    default:
      break;
  }
}

// An end's return code and, for a /NU:n entry, a code that was not n.
void LogEndEvent(const RunEvent& event) {
  const QueueEntry* e = event.entry;
  if (!e || event.kind != RunEventKind::kEnded)
    return;  // a check's end logs nothing of its own
  if (event.at) {
    LOG(kLogBoth, "AT Queue #%03d Terminated, RC #%03d", e->queueNo, event.rc);
  } else {
    LOG(kLogBoth, "Queue #%03d %s Terminated, RC: %03d", e->queueNo, e->program.c_str(), event.rc);
  }
  // With 0 expected and 3 returned, a second line says "RC should be 000"; other notifyUser values
  // add no line.
  if (e->notifyUser == 2 && e->expectedRc != event.rc) {
    if (event.at) {
      LOG(kLogBoth, "AT #%03d %s RC should be %03d", e->queueNo, e->program.c_str(), e->expectedRc);
    } else {
      LOG(kLogBoth, "Queue #%03d RC should be %03d", e->queueNo, e->expectedRc);
    }
  }
}

}  // namespace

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
