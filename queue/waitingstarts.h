// Starts that found no terminal free, in their order, until one frees. A waiting entry is
// counted as running in its list, as its start will be, so that no reread of its file takes it
// away meanwhile; it waits once at a time and leaves the line when it is freed. Caller holds
// the process lock.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/critsec.h"

#include "queue/runstate.h"

struct QueueEntry;

struct WaitingStart {
  RunMode mode;
  QueueEntry* entry;
};

// False when the entry waits already.
bool JoinStartLine(QueueEntry& entry, RunMode mode) TVX_REQUIRES(processLock);
bool WaitsToStart(const QueueEntry& entry);
size_t StartsWaiting();
// Up to `most` of the first in line, out of the line and out of the running counts.
std::vector<WaitingStart> TakeWaitingStarts(size_t most) TVX_REQUIRES(processLock);
// The entry is being freed: out of the line and its count.
void LeaveStartLine(QueueEntry* entry) TVX_REQUIRES(processLock);
