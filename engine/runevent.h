// What happens to a run, told once. The launcher and the monitor make one event for each thing
// that happens to a run, after the entry's state has changed, and TellRunEvent
// (engine/tellrunevent.h) hands it to each consumer in turn: the log line, the console's
// repaint, the history record, the metrics and the notice. The consumers know the event, not
// who tells it. Caller holds the process lock.
#pragma once

#include <cstdint>
#include <string>

#include "engine/entrykey.h"
#include "queue/runstate.h"
#include "terminals/runhistory.h"

struct QueueEntry;

enum class RunEventKind {
  kStarted,       // a session of the entry runs
  kEnded,         // the program ended with rc (or was stopped, or killed by a signal)
  kChecked,       // the macro check ended with rc
  kFailedStart,   // no session could be started: why
  kSkipped,       // the entry is skipped (its skip is set)
  kStillRunning,  // due while its latest run still runs: this minute's start is missed
  kStopped,       // Tavrix asked the session to stop
};

// Why a start failed.
enum class StartFailure { kNone, kDrive, kDirectory, kNotFound, kNoSession, kOther };
const char* StartFailureWord(StartFailure why);  // "drive", "directory", "not-found", ...

struct RunEvent {
  RunEventKind kind = RunEventKind::kStarted;
  RunMode mode = kRunProgram;
  const QueueEntry* entry = nullptr;  // none: deleted while it ran
  EntryKey key;
  bool at = false;
  bool foreground = false;  // kStarted: the session was asked to the front
  uint16_t rc = 0;          // kEnded, kChecked
  RunHow how = RunHow::kExit;
  StartFailure why = StartFailure::kNone;
  long startResult = 0;       // kFailedStart: the session manager's result,
  std::string failedProgram;  // the program as it was to start,
  std::string failedDetail;   // and the folder or drive it could not use (may be empty)
  uint32_t sessionId = 0;
  uint32_t processId = 0;
  uint64_t outputRun = 0;  // the run's output (terminals/sessionoutput.h); 0 none
  int64_t start = 0;       // seconds since the epoch: when the run (or check) started
  int64_t end = 0;         // when it ended, or the failure's time
  double when = 0;         // the event's time, to the millisecond
};

// An event about the entry, its key and times filled in.
RunEvent RunEventOf(RunEventKind kind, RunMode mode, const QueueEntry& entry);
