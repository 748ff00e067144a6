/*
 * Holds one flag that goes from false to true, never back.
 */
#include "engine/shuttingdown.h"

namespace {

bool shuttingDown TVX_GUARDED_BY(processLock) = false;

}  // namespace

void BeginShutDown() {
  shuttingDown = true;
}

bool ShuttingDown() {
  return shuttingDown;
}
