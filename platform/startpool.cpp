#include "platform/startpool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/sessionterminalpool.h"

namespace {

constexpr int kMaxWorkers = 2;  // besides the caller
// Longer than from one minute's starts to the next's.
constexpr std::chrono::seconds kQuietTime{75};

}  // namespace

void StartPool::Run(std::vector<StartJob>& jobs, StartOne start) {
  MutexLock one(roundMutex_);
  MutexLock lock(mutex_);
  // One core each, up to a point: past it the kernel's own locks of the terminals and the
  // process table make the starts wait for each other, and a thousand starts on three threads
  // come no later than on eight (the jobs' own CPU holds the last one back), with less CPU and
  // memory of Tavrix's.
  static const int wanted =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, kMaxWorkers);
  while (workers_ < wanted) {
    try {
      std::thread([this, seen = round_] { Work(seen); }).detach();
    } catch (const std::system_error&) {
      break;  // no thread left: the ones there are, or the caller alone, make the starts
    }
    ++workers_;
  }
  jobs_ = &jobs;
  start_ = start;
  next_ = 0;
  busy_ = workers_;
  ++round_;
  wake_.notify_all();
  lock.Unlock();
  Take(jobs, start);
  lock.Lock();
  while (busy_ != 0)
    lock.Wait(done_);
  jobs_ = nullptr;
}

void StartPool::Take(std::vector<StartJob>& jobs, StartOne start) {
  for (size_t i; (i = next_.fetch_add(1)) < jobs.size();)
    jobs[i].result = start(jobs[i]);
}

// Ends after a quiet spell: a thread waits only while starts come every minute.
void StartPool::Work(uint64_t seen) {
  for (;;) {
    std::vector<StartJob>* jobs;
    StartOne start;
    {
      MutexLock lock(mutex_);
      while (round_ == seen) {
        if (!lock.WaitFor(wake_, kQuietTime) && round_ == seen) {
          if (--workers_ == 0)
            QuietTerminalPool();
          return;
        }
      }
      seen = round_;
      jobs = jobs_;
      start = start_;
    }
    Take(*jobs, start);
    MutexLock lock(mutex_);
    if (--busy_ == 0)
      done_.notify_all();
  }
}
