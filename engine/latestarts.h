// Starts that found no terminal or descriptor free wait in line (queue/waitingstarts.h) and are
// made, in their order, as soon as the ends of earlier sessions give terminals back, on a
// thread of its own made when the first one waits. One note a minute counts the late starts.
#pragma once

#include "platform/critsec.h"
#include "queue/runstate.h"

struct QueueEntry;

// The entry's start waits for a terminal. Caller holds the process lock.
void StartLate(RunMode mode, QueueEntry* entry) TVX_REQUIRES(processLock);
