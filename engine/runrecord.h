// Every run's record for its entry's history (terminals/runhistory.h): the monitor hands over
// each end, the launcher each start that failed. Caller holds the process lock; the record is
// written where the run's output is kept, off the lock.
#pragma once

#include "queue/runstate.h"

#include <cstdint>

struct QueueEntry;
struct LiveSession;
struct TermElement;

// A session ended; live is the launcher's record of it, none when it had none. Call it before
// the run's output is ended.
void RecordSessionEnd(const TermElement& element, const LiveSession* live);
// The entry's program (mode 0) or macro check (mode 1) could not be started.
void RecordFailedStart(RunMode mode, const QueueEntry& entry);
// Tavrix asked the session to stop: its end is recorded as stopped.
void NoteStoppedSession(uint32_t sessionId);
