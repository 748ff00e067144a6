// The process lock: one recursive mutex that every thread holds while it works on shared state.
// Blocking waits of the platform (sleep, key read, queue read, pipe wait) release it for the
// time they wait through WaitOutsideLock, so a thread never sleeps while holding it.
#pragma once

void DosEnterCritSec();
void DosExitCritSec();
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
class CritSec {
 public:
  CritSec() { DosEnterCritSec(); }
  ~CritSec() { DosExitCritSec(); }
  CritSec(const CritSec&) = delete;
  CritSec& operator=(const CritSec&) = delete;
};
