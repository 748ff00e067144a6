// The session runs and their one owner, `sessionRuns`, shared by the output calls
// (sessionoutput.cpp), the reader threads (sessionreader.cpp) and the hand-off to the keeper
// (sessionkeeper.cpp), and by nothing else: the table of runs by handle and by terminal, the
// readers' table and the ends each reader is to keep, the counts of reads and keeps in flight,
// the kept-output root and the two hooks.
//
// Locks, in the order they are taken:
// - The output lock (`sessionRuns.outputMutex()`, taken through OutputLock): everything of the
// owner
//   and of each run but its screen. Callers may hold the process lock; nothing here takes it.
// - A run's screenMutex: its screen. Taken after the output lock (ScreenLock), or, by the
//   reader that feeds the run, while it holds the output lock, which it then lets go until it
//   has let go of the screen; nobody takes the output lock while holding a screen.
// - The terminal pool's mutex comes after both (a reader gives terminals back to the pool).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/sessionterminalpool.h"
#include "terminals/sessionoutput.h"
#include "terminals/sessionscreen.h"

namespace sessionruns {

// What one read takes, in the reader and in the keeper.
constexpr size_t kReadChunk = 64 * 1024;

struct Run;
class SessionRuns;
// The one owner, made on first use and never freed: reader threads run until the process ends.
extern SessionRuns& sessionRuns;

// A reader thread's epoll over its runs' terminals and its wake-up, both fixed once the reader
// runs, and the ended runs it is to drain and keep.
struct Reader {
  int epollFd = -1;
  int wakeFd = -1;
  std::vector<RunHandle> ended;
};

class SessionRuns {
 public:
  SessionRuns();
  ~SessionRuns();
  SessionRuns(const SessionRuns&) = delete;
  SessionRuns& operator=(const SessionRuns&) = delete;

  // The output lock.
  Mutex& outputMutex() TVX_RETURN_CAPABILITY(mutex_) { return mutex_; }

  // The run of the handle; null for one unknown or freed.
  Run* Find(RunHandle handle) TVX_REQUIRES(sessionRuns.outputMutex());
  // Every run in the table, oldest first.
  std::vector<Run*> AllRuns() TVX_REQUIRES(sessionRuns.outputMutex());
  // Takes the run in, live and watched on its terminal: its new handle.
  RunHandle Adopt(std::unique_ptr<Run> run) TVX_REQUIRES(sessionRuns.outputMutex());
  // The run watched on the terminal fd, 0 for none.
  RunHandle WatchedOn(int fd) TVX_REQUIRES(sessionRuns.outputMutex());
  // Frees the run.
  void Forget(RunHandle handle) TVX_REQUIRES(sessionRuns.outputMutex());
  // The run's text goes to be kept (by its reader or the keeper): it is live no more.
  void MarkKept(Run& run) TVX_REQUIRES(sessionRuns.outputMutex());
  // Its reader lets go of the run's terminal: back to the pool when it can serve again.
  void StopWatching(Run& run) TVX_REQUIRES(sessionRuns.outputMutex());

  // The readers' table, set whole once before any reader runs.
  bool ReadersStarted() TVX_REQUIRES(sessionRuns.outputMutex()) { return !readers_.empty(); }
  void SetReaders(std::vector<Reader> readers) TVX_REQUIRES(sessionRuns.outputMutex());
  // The reader of the next run adopted, in turn.
  size_t NextReader() TVX_REQUIRES(sessionRuns.outputMutex());
  int EpollOf(size_t reader) TVX_REQUIRES(sessionRuns.outputMutex()) {
    return readers_[reader].epollFd;
  }
  // The run's program has ended: its reader is woken to drain and keep it.
  void PostEnd(RunHandle handle) TVX_REQUIRES(sessionRuns.outputMutex());
  // The ends posted to the reader, into ends (emptied first).
  void TakeEnds(size_t reader, std::vector<RunHandle>& ends)
      TVX_REQUIRES(sessionRuns.outputMutex());
  // No ended run waits to be kept, nor is being kept.
  bool EveryEndKept() TVX_REQUIRES(sessionRuns.outputMutex());

  // A reader reads a terminal and feeds its screen, or keeps a run, off the output lock.
  void BeginRead() TVX_REQUIRES(sessionRuns.outputMutex()) { ++readsInFlight_; }
  void EndRead() TVX_REQUIRES(sessionRuns.outputMutex());
  void BeginKeep() TVX_REQUIRES(sessionRuns.outputMutex()) { ++keepsInFlight_; }
  void EndKeep() TVX_REQUIRES(sessionRuns.outputMutex());
  // True once after the last live run was kept and nothing is kept any more: the memory the
  // runs took can go back.
  bool TakeTrimDue() TVX_REQUIRES(sessionRuns.outputMutex());

  // While the live runs go to the keeper, no reader starts a read or a keep; the hand-off
  // waits until none is in a read, so that nothing read is lost to the keeper.
  void BeginHandOff() TVX_REQUIRES(sessionRuns.outputMutex()) { handingOff_ = true; }
  void EndHandOff() TVX_REQUIRES(sessionRuns.outputMutex());
  bool HandingOff() TVX_REQUIRES(sessionRuns.outputMutex()) { return handingOff_; }
  bool NoReadInFlight() TVX_REQUIRES(sessionRuns.outputMutex()) { return readsInFlight_ == 0; }

  std::string KeptRoot() TVX_REQUIRES(sessionRuns.outputMutex()) { return keptRoot_; }
  void SetKeptRoot(const std::string& root) TVX_REQUIRES(sessionRuns.outputMutex()) {
    keptRoot_ = root;
  }

  // Set at start-up; told without any lock held.
  void SetKeepFailedHook(void (*hook)(const std::string&, int)) { keepFailedHook_ = hook; }
  void SetLinkPassedHook(void (*hook)(const std::string&)) { linkPassedHook_ = hook; }
  void TellKeepFailed(const std::string& folder, int error) TVX_EXCLUDES(sessionRuns.outputMutex());
  void TellLinkPassed(const std::string& folder) TVX_EXCLUDES(sessionRuns.outputMutex());

 private:
  friend class OutputLock;

  // Nobody holds a screen while taking it (see the opening). A reader gives terminals back to
  // the pool under it.
  Mutex mutex_ TVX_ACQUIRED_AFTER(processLock) TVX_ACQUIRED_BEFORE(poolMutex);
  // A keep, a read, an end posted or the hand-off finished.
  std::condition_variable changed_;
  std::map<RunHandle, std::unique_ptr<Run>> runs_ TVX_GUARDED_BY(sessionRuns.outputMutex());
  std::map<int, RunHandle> runOfFd_ TVX_GUARDED_BY(sessionRuns.outputMutex());
  RunHandle lastHandle_ TVX_GUARDED_BY(sessionRuns.outputMutex()) = 0;
  std::vector<Reader> readers_ TVX_GUARDED_BY(sessionRuns.outputMutex());
  size_t nextReader_ TVX_GUARDED_BY(sessionRuns.outputMutex()) = 0;
  size_t readsInFlight_ TVX_GUARDED_BY(sessionRuns.outputMutex()) = 0;
  size_t keepsInFlight_ TVX_GUARDED_BY(sessionRuns.outputMutex()) = 0;
  size_t liveRuns_ TVX_GUARDED_BY(sessionRuns.outputMutex()) = 0;  // adopted, not yet kept
  bool trimDue_ TVX_GUARDED_BY(sessionRuns.outputMutex()) = false;
  bool handingOff_ TVX_GUARDED_BY(sessionRuns.outputMutex()) = false;
  std::string keptRoot_ TVX_GUARDED_BY(sessionRuns.outputMutex());
  std::atomic<void (*)(const std::string&, int)> keepFailedHook_{nullptr};
  std::atomic<void (*)(const std::string&)> linkPassedHook_{nullptr};
};

struct Run {
  Run(size_t readerIndex, int terminalFd, int holdFd, bool isTerminal, const RunOutputInfo& about)
      : reader(readerIndex), terminal(isTerminal), info(about), fd(terminalFd), hold(holdFd) {}

  const size_t reader;  // the reader thread that watches it, feeds it and keeps it
  const bool terminal;
  const RunOutputInfo info;
  Mutex screenMutex TVX_ACQUIRED_AFTER(sessionRuns.outputMutex());
  std::atomic<int> screenWaiting{0};  // threads other than its reader that wait for screenMutex
  std::unique_ptr<SessionScreen> screen TVX_GUARDED_BY(screenMutex);  // made on the first byte
  int fd TVX_GUARDED_BY(sessionRuns.outputMutex());
  int hold TVX_GUARDED_BY(sessionRuns.outputMutex());  // the terminal's other side, until the end
  bool eof TVX_GUARDED_BY(sessionRuns.outputMutex()) = false;    // nothing holds the other side
  bool ended TVX_GUARDED_BY(sessionRuns.outputMutex()) = false;  // the program ended
  bool kept TVX_GUARDED_BY(sessionRuns.outputMutex()) = false;   // its text went to be kept
  int holders TVX_GUARDED_BY(sessionRuns.outputMutex()) = 0;
  std::optional<RunRecord> record TVX_GUARDED_BY(sessionRuns.outputMutex());  // filed once kept
};

// How the output lock is taken. It waits on the owner's changes with the lock let go.
class TVX_SCOPED_CAPABILITY OutputLock {
 public:
  OutputLock() TVX_ACQUIRE(sessionRuns.outputMutex()) : lock_(sessionRuns.outputMutex()) {}
  ~OutputLock() TVX_RELEASE() {}
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // Named for the lock, not for this hold, so that a function handed the hold can let go and
  // take again; the analysis cannot see through to the hold inside.
  void Unlock() TVX_RELEASE(sessionRuns.outputMutex()) TVX_NO_THREAD_SAFETY_ANALYSIS {
    lock_.Unlock();
  }
  void Lock() TVX_ACQUIRE(sessionRuns.outputMutex()) TVX_NO_THREAD_SAFETY_ANALYSIS { lock_.Lock(); }
  void Wait() { lock_.Wait(sessionRuns.changed_); }
  // false when the deadline passed.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    return lock_.WaitUntil(sessionRuns.changed_, deadline);
  }

 private:
  MutexLock lock_;
};

// How every thread but the run's reader takes its screen: with the output lock held (said here,
// not on the constructor, where the analysis would read it as a lock handed over), and ahead of
// the reader, which lets it in between the pieces it feeds.
class TVX_SCOPED_CAPABILITY ScreenLock {
 public:
  explicit ScreenLock(Run& run) TVX_ACQUIRE(run.screenMutex) : run_(run) {
    ++run_.screenWaiting;
    run_.screenMutex.Lock();
    --run_.screenWaiting;
  }
  ~ScreenLock() TVX_RELEASE() { run_.screenMutex.Unlock(); }
  ScreenLock(const ScreenLock&) = delete;
  ScreenLock& operator=(const ScreenLock&) = delete;

 private:
  Run& run_;
};

// Keys and a screen's answers to the run's program, when it has a terminal (fd >= 0).
void WriteToTerminal(int fd, bool terminal, const std::string& bytes);
void FeedScreen(Run& run, const char* data, size_t size) TVX_REQUIRES(run.screenMutex);
// Feeds the screen and writes its answers back to the program on fd.
void FeedAndAnswer(Run& run, int fd, const char* data, size_t size) TVX_REQUIRES(run.screenMutex);
void CloseHold(Run& run) TVX_REQUIRES(sessionRuns.outputMutex());

}  // namespace sessionruns
