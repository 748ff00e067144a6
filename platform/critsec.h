// The process lock: one recursive mutex that every thread holds while it works on shared state.
// Blocking waits of the platform (sleep, key read, queue read, pipe wait) release it for the
// time they wait through WaitOutsideLock, so a thread never sleeps while holding it.
#pragma once

#include "platform/mutex.h"

// The process lock as the thread-safety analysis sees it: state it guards names it, and every
// other lock comes after it. Its levels are counted at run time, which the analysis cannot
// follow, so a function that needs it held says TVX_REQUIRES(processLock) rather than taking
// it again.
class TVX_CAPABILITY("mutex") ProcessLock {};
extern ProcessLock processLock;

void DosEnterCritSec() TVX_ACQUIRE(processLock);
void DosExitCritSec() TVX_RELEASE(processLock);
// Called, still holding the lock, each time a thread lets go of its last level (also for a
// wait): what was gathered under one hold goes out once.
void DosSetReleaseHook(void (*hook)());

// Releases every level the calling thread holds (none: nothing) for its lifetime and takes
// them back on destruction.
class WaitOutsideLock {
 public:
  WaitOutsideLock();
  ~WaitOutsideLock();
  WaitOutsideLock(const WaitOutsideLock&) = delete;
  WaitOutsideLock& operator=(const WaitOutsideLock&) = delete;

 private:
  int depth_;
};

// Scoped DosEnterCritSec / DosExitCritSec.
class TVX_SCOPED_CAPABILITY CritSec {
 public:
  CritSec() TVX_ACQUIRE(processLock) { DosEnterCritSec(); }
  ~CritSec() TVX_RELEASE() { DosExitCritSec(); }
  CritSec(const CritSec&) = delete;
  CritSec& operator=(const CritSec&) = delete;
};
