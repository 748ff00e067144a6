// Threads that make a batch of starts side by side: the kernel's part of a start (copying the
// process, loading the program) is most of its cost, and one thread uses one core. The caller
// takes starts too and returns once every job has its result. Workers wait for the next batch
// and end after a quiet spell; the last one out lets the pool's kept terminals go.
//
// Locks: the round lock (one batch at a time) is taken under the process lock, the pool's own
// after it; neither is held while a start is made.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/sessions.h"

class StartPool {
 public:
  // Makes one start; called on any of the pool's threads at once.
  using StartOne = SessionStart (*)(StartJob& job);

  void Run(std::vector<StartJob>& jobs, StartOne start) TVX_EXCLUDES(roundMutex_, mutex_);

 private:
  void Take(std::vector<StartJob>& jobs, StartOne start);
  void Work(uint64_t seen) TVX_EXCLUDES(mutex_);

  Mutex roundMutex_ TVX_ACQUIRED_AFTER(processLock);
  Mutex mutex_ TVX_ACQUIRED_AFTER(roundMutex_);
  std::condition_variable wake_, done_;
  std::vector<StartJob>* jobs_ TVX_GUARDED_BY(mutex_) = nullptr;
  StartOne start_ TVX_GUARDED_BY(mutex_) = nullptr;
  std::atomic<size_t> next_{0};  // the next job to take, across the threads
  int workers_ TVX_GUARDED_BY(mutex_) = 0;
  int busy_ TVX_GUARDED_BY(mutex_) = 0;
  uint64_t round_ TVX_GUARDED_BY(mutex_) = 0;
};
