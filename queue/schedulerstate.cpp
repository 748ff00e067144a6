#include "queue/schedulerstate.h"

SchedulerState scheduler;

void SchedulerState::ResetFlags() {
  paused_ = false;
  screenBusy_ = false;
  selectedNo_ = 1;
  listRebuilt_ = false;
  atReloadPending_ = false;
}
