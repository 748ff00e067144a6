// Locks that clang's thread-safety analysis can follow. State says which lock guards it
// (TVX_GUARDED_BY), a function says which lock it needs or must not hold (TVX_REQUIRES,
// TVX_EXCLUDES), and a lock says which locks come before it (TVX_ACQUIRED_AFTER): a clang build
// with -Wthread-safety -Wthread-safety-beta then refuses an access without the lock and a lock
// taken out of order. Other compilers see plain mutexes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define TVX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TVX_THREAD_ANNOTATION(x)
#endif

#define TVX_CAPABILITY(name) TVX_THREAD_ANNOTATION(capability(name))
#define TVX_SCOPED_CAPABILITY TVX_THREAD_ANNOTATION(scoped_lockable)
#define TVX_GUARDED_BY(x) TVX_THREAD_ANNOTATION(guarded_by(x))
#define TVX_PT_GUARDED_BY(x) TVX_THREAD_ANNOTATION(pt_guarded_by(x))
#define TVX_ACQUIRED_BEFORE(...) TVX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define TVX_ACQUIRED_AFTER(...) TVX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define TVX_REQUIRES(...) TVX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define TVX_ACQUIRE(...) TVX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define TVX_RELEASE(...) TVX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TVX_TRY_ACQUIRE(...) TVX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define TVX_EXCLUDES(...) TVX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define TVX_ASSERT_CAPABILITY(x) TVX_THREAD_ANNOTATION(assert_capability(x))
#define TVX_RETURN_CAPABILITY(x) TVX_THREAD_ANNOTATION(lock_returned(x))
// For the few bodies the analysis cannot read (a lock handed between threads, levels counted
// at run time); say why where it is used.
#define TVX_NO_THREAD_SAFETY_ANALYSIS TVX_THREAD_ANNOTATION(no_thread_safety_analysis)

// Takes the mutex, trying it for a while (about 5 us) before sleeping: most holders let go
// within microseconds, sooner than a sleep and a wake-up cost on either side.
inline void LockSoon(std::mutex& mutex) {
  constexpr int kTries = 200;
  for (int i = 0; i < kTries; ++i) {
    if (mutex.try_lock())
      return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  mutex.lock();
}

class MutexLock;

class TVX_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  // A lock held for long, whose waiters would only spin in vain: they sleep at once.
  enum Waiters { kSpinFirst, kSleepAtOnce };
  explicit constexpr Mutex(Waiters waiters) : sleepAtOnce_(waiters == kSleepAtOnce) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() TVX_ACQUIRE() { Take(mutex_, sleepAtOnce_); }
  void Unlock() TVX_RELEASE() { mutex_.unlock(); }
  bool TryLock() TVX_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class MutexLock;
  static void Take(std::mutex& mutex, bool sleepAtOnce) {
    if (sleepAtOnce)
      mutex.lock();
    else
      LockSoon(mutex);
  }
  std::mutex mutex_;
  bool sleepAtOnce_ = false;
};

// Holds a Mutex for its scope. A wait on a condition lets the mutex go while it sleeps and holds
// it again when it returns, so to the analysis it is held throughout; a wait takes no predicate
// (a lambda is read as a function of its own, without the lock): loop on the condition instead.
class TVX_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) TVX_ACQUIRE(mutex)
      : lock_(mutex.mutex_, std::defer_lock), sleepAtOnce_(mutex.sleepAtOnce_) {
    Lock();
  }
  ~MutexLock() TVX_RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets the mutex go before the scope ends, and takes it again.
  void Unlock() TVX_RELEASE() { lock_.unlock(); }
  void Lock() TVX_ACQUIRE() {
    Mutex::Take(*lock_.mutex(), sleepAtOnce_);
    lock_ = std::unique_lock<std::mutex>(*lock_.release(), std::adopt_lock);
  }

  void Wait(std::condition_variable& changed) { changed.wait(lock_); }
  // false when the deadline passed.
  template <class Clock, class Duration>
  bool WaitUntil(std::condition_variable& changed,
                 const std::chrono::time_point<Clock, Duration>& deadline) {
    return changed.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }
  template <class Rep, class Period>
  bool WaitFor(std::condition_variable& changed, const std::chrono::duration<Rep, Period>& time) {
    return changed.wait_for(lock_, time) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
  bool sleepAtOnce_;
};
