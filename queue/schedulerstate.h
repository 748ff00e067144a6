// The scheduler's state that the engine, the pipe and the console all read and set. Each flag
// is changed inside the process lock.
#pragma once

#include <cstdint>

extern int16_t paused;           // 1: nothing starts until resumed
extern int16_t screenBusy;       // 1: a dialog owns the screen; the list's painters keep off
extern int16_t selectedNo;       // queueNo of the entry the console has selected
extern int16_t listRebuilt;      // 1: the queue list was read anew since the console last looked
extern int16_t atReloadPending;  // 1: the AT file's pending changes are still to be flushed
