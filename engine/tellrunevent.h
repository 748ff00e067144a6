// Hands a run event to each of its consumers, once and in this order: the log line, the
// console's repaint, the history record, the metrics and the notice (engine/runevent.h).
// Caller holds the process lock.
#pragma once

struct QueueEntry;
struct RunEvent;

#include "platform/critsec.h"

void TellRunEvent(const RunEvent& event) TVX_REQUIRES(processLock);

// Events told while one lives (a batch of starts, under one hold of the process lock) paint the
// counters once, when the outermost ends: nobody sees the counters in between.
class RunEventGroup {
 public:
  RunEventGroup() TVX_REQUIRES(processLock);
  ~RunEventGroup() TVX_REQUIRES(processLock);
  RunEventGroup(const RunEventGroup&) = delete;
  RunEventGroup& operator=(const RunEventGroup&) = delete;
};

// Called after a start in the foreground, so the console can bring the session to the front.
void SetForegroundStartHook(void (*hook)(const QueueEntry& entry));
