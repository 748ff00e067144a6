#include "platform/critsec.h"

#include <mutex>

namespace {
std::mutex processLock;
thread_local int heldDepth = 0;
}  // namespace

void DosEnterCritSec() {
  if (heldDepth++ == 0)
    processLock.lock();
}

void DosExitCritSec() {
  if (heldDepth > 0 && --heldDepth == 0)
    processLock.unlock();
}

WaitOutsideLock::WaitOutsideLock() : depth_(heldDepth) {
  if (depth_ > 0) {
    heldDepth = 0;
    processLock.unlock();
  }
}

WaitOutsideLock::~WaitOutsideLock() {
  if (depth_ > 0) {
    processLock.lock();
    heldDepth = depth_;
  }
}
