// The clock and dispatch thread: wakes at each minute boundary, shows the date and time, rereads
// a data file changed by someone else once no data-file session runs, and starts the queue
// entries and AT entries due in the minutes since the last wake-up (see catchup.h). No polling
// between minutes.
#pragma once

#include <chrono>
#include <cstdint>

#include "queue/schedulerstate.h"

struct DateTime;

// The AT reload pending flag (queue/schedulerstate.h) is set by the termination monitor when the AT
// file's pending changes could not be flushed after the last AT session ended; retried here once a
// minute.

[[noreturn]] void ClockThread();

// One cycle that examines just the given minute (tests drive it with their own clock).
void ClockCycle(const DateTime& now);

// The minutes examined so far end with the one of the given time (the thread at its start).
void ClockStartAt(std::chrono::system_clock::time_point when);
// A wake-up at the given time: the clock shown, and the minutes since the last examined one
// examined.
void ClockWake(std::chrono::system_clock::time_point now);

// Rereads the data file as for a change made by someone else, now when no data-file session
// runs, else once they have ended.
void RescanDataFileNow();

// Forgets a pending rescan (tests).
void ResetClockState();
