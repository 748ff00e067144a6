// The one operation that starts programs: a queue entry or AT entry as a child session whose
// end reaches the termination queue. kRunProgram starts the program, kRunMacroCheck runs the
// entry's macro check through the command processor (the program follows only when it answers 1).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/critsec.h"
#include "queue/outputfolder.h"
#include "queue/runstate.h"

struct QueueEntry;
struct STARTDATA;

constexpr const char* kTermQueueName = "\\QUEUES\\TAVRIX.QUE";

// 0 when a session was started, 1 when none was (refused, skipped, failed).
int RunQueue(RunMode mode, QueueEntry* entry);

// Several RunQueue calls made together: their programs start side by side, and everything
// the calls change, log and show happens after the starts, in the order of the calls, as one
// call after the other has it. Notes run in their places among them. Caller holds the lock.
class StartBatch {
 public:
  void Add(RunMode mode, QueueEntry* entry);
  void Note(std::function<void()> step);
  // The number of sessions started.
  int Run();
  bool Empty() const { return steps_.empty(); }

 private:
  struct Step {
    RunMode mode;
    QueueEntry* entry;
    std::function<void()> note;
  };
  std::vector<Step> steps_;
};

// Stops the entry's session alone; a failure is logged. The state is left to the monitor.
void StopEntrySession(const QueueEntry& entry) TVX_REQUIRES(processLock);

// Sessions that had to run on a pipe (no pseudo-terminal left) are noted once a minute with
// their count; the monitor calls this at each end so the last of them are noted too.
void NotePipeSessions() TVX_REQUIRES(processLock);

// The start request for an entry (tests read it through a recording session manager).
STARTDATA StartDataFor(RunMode mode, const QueueEntry& entry);
