#include "platform/critsec.h"

#include <atomic>
#include <mutex>

#include "platform/mutex.h"

namespace {
std::mutex processMutex;
// Asked on every lock and unlock: the library is loaded with the program, never opened later,
// so its thread's copy is found without a call.
__attribute__((tls_model("initial-exec"))) thread_local int heldDepth = 0;
std::atomic<void (*)()> releaseHook{nullptr};

void Release() {
  if (auto hook = releaseHook.load(std::memory_order_relaxed))
    hook();
  processMutex.unlock();
}
}  // namespace

ProcessLock processLock;

void DosSetReleaseHook(void (*hook)()) {
  releaseHook = hook;
}

// The levels are counted at run time.
void DosEnterCritSec() TVX_NO_THREAD_SAFETY_ANALYSIS {
  if (heldDepth++ == 0)
    LockSoon(processMutex);
}

void DosExitCritSec() TVX_NO_THREAD_SAFETY_ANALYSIS {
  if (heldDepth > 0 && --heldDepth == 0)
    Release();
}

WaitOutsideLock::WaitOutsideLock() : depth_(heldDepth) {
  if (depth_ > 0) {
    heldDepth = 0;
    Release();
  }
}

WaitOutsideLock::~WaitOutsideLock() {
  if (depth_ > 0) {
    LockSoon(processMutex);
    heldDepth = depth_;
  }
}
