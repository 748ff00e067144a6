/*
 * Gives the scheduler's shared flags their starting values: nothing paused or pending, entry 1
 * selected.
 */
#include "queue/schedulerstate.h"

int16_t paused = 0;
int16_t screenBusy = 0;
int16_t selectedNo = 1;
int16_t listRebuilt = 0;
int16_t atReloadPending = 0;
