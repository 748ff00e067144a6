// Hands a run event to each of its consumers, once and in this order: the log line, the
// console's repaint, the history record, the metrics and the notice (engine/runevent.h).
// Caller holds the process lock.
#pragma once

struct QueueEntry;
struct RunEvent;

void TellRunEvent(const RunEvent& event);

// Called after a start in the foreground, so the console can bring the session to the front.
void SetForegroundStartHook(void (*hook)(const QueueEntry& entry));
