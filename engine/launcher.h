// The one operation that starts programs: a queue entry or AT entry as a child session whose
// end reaches the termination queue. Mode 0 starts the program, mode 1 runs the entry's macro
// check through the command processor (the program follows only when it answers 1).
#pragma once

#include <cstdint>
#include <string>

struct QueueEntry;
struct STARTDATA;

constexpr const char* kTermQueueName = "\\QUEUES\\TAVRIX.QUE";

// 0 when a session was started, 1 when none was (refused, skipped, failed).
int RunQueue(int mode, QueueEntry* entry);

// Once the shutdown has begun no thread starts a session or touches the lists.
void BeginShutDown();
bool ShuttingDown();

// Stops the entry's session alone; a failure is logged. The state is left to the monitor.
void StopEntrySession(const QueueEntry& entry);

// The start request for an entry (tests read it through a recording session manager).
STARTDATA StartDataFor(int mode, const QueueEntry& entry);

// The entry's folder of kept output for a run of mode 0 or 1.
std::string OutputFolderOf(int mode, const QueueEntry& entry);

// Called after a start in the foreground, so the console can bring the session to the front.
void SetForegroundStartHook(void (*hook)(const QueueEntry& entry));
