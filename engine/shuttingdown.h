// Whether the shutdown has begun: from then on no thread starts a session or touches the
// lists. The shutdown sets it once; the clock, the launcher and the late starts ask. Under the
// process lock.
#pragma once

#include "platform/critsec.h"

void BeginShutDown() TVX_REQUIRES(processLock);
bool ShuttingDown() TVX_REQUIRES(processLock);
