// The clock and dispatch thread: wakes at each minute boundary, shows the date and time, rereads
// a data file changed by someone else once no data-file session runs, and starts the queue
// entries and AT entries due in that minute. No catching up, no polling between minutes.
#pragma once

#include <cstdint>

struct DateTime;

// Set by the termination monitor when the AT file's pending changes could not be flushed after
// the last AT session ended; retried here once a minute.
extern int16_t atReloadPending;

[[noreturn]] void ClockThread();

// One cycle for the given minute (tests drive it with their own clock).
void ClockCycle(const DateTime& now);

// The clock display of rows 5 and 6.
void PaintClock(const DateTime& now);

// Forgets a pending rescan (tests).
void ResetClockState();
