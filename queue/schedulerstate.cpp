/*
 * Defines the one scheduler object, whose lists start out empty.
 */
#include "queue/schedulerstate.h"

SchedulerState scheduler;
