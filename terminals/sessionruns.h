// The runs' table, shared by the output calls, the reader threads and the keeper only.
// Everything here is guarded by outputMutex, but a run's screen: that is guarded by the run's
// screenMutex, taken after outputMutex, or alone by the reader that feeds the run (which never
// takes outputMutex while it holds it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "terminals/sessionoutput.h"
#include "terminals/sessionscreen.h"

namespace sessionruns {

// What one read takes, in the reader and in the keeper.
constexpr size_t kReadChunk = 64 * 1024;

struct Run {
  size_t reader = 0;  // the reader thread that watches it, feeds it and keeps it
  std::mutex screenMutex;
  std::atomic<int> screenWaiting{0};  // threads other than its reader that wait for screenMutex
  int fd = -1;
  int hold = -1;  // the terminal's other side, until the program's end
  bool terminal = false;
  RunOutputInfo info;
  std::unique_ptr<SessionScreen> screen;  // made on the first byte
  bool eof = false;                       // nothing holds the terminal's other side any more
  bool ended = false;                     // the program ended
  bool kept = false;                      // its text has been handed to the keeper
  int holders = 0;
  std::optional<RunRecord> record;  // goes to the history once kept
};

extern std::mutex outputMutex;
// Threads other than the reader that wait for outputMutex.
extern std::atomic<int> waiting;

// How every thread but the reader takes a run's screenMutex (holding outputMutex).
class ScreenLock {
 public:
  explicit ScreenLock(Run& run) : run_(run) {
    ++run_.screenWaiting;
    run_.screenMutex.lock();
    --run_.screenWaiting;
  }
  ~ScreenLock() { run_.screenMutex.unlock(); }
  ScreenLock(const ScreenLock&) = delete;
  ScreenLock& operator=(const ScreenLock&) = delete;

 private:
  Run& run_;
};

// How every thread but the readers takes outputMutex.
class OutputLock {
 public:
  OutputLock() : lock_(Take()) {}
  std::unique_lock<std::mutex>& get() { return lock_; }

 private:
  static std::unique_lock<std::mutex> Take() {
    ++waiting;
    std::unique_lock<std::mutex> lock(outputMutex);
    --waiting;
    return lock;
  }
  std::unique_lock<std::mutex> lock_;
};

extern std::condition_variable& keptChanged;
extern std::map<RunHandle, std::unique_ptr<Run>>& runs;
extern std::map<int, RunHandle>& runOfFd;  // terminals
extern RunHandle lastHandle;
// A reader thread: its epoll over its runs' terminals, its wake-up, its ended runs to drain
// and keep. Made once, all of them when the first is needed.
struct Reader {
  int epollFd = -1;
  int wakeFd = -1;
  std::vector<RunHandle> ended;
};
extern std::vector<Reader>& readers;
extern size_t keepsInFlight;
extern size_t liveRuns;  // adopted, not yet kept
extern bool trimDue;     // the last live run was kept: its memory can go back
extern std::string& keptRoot;
extern void (*keepFailedHook)(const std::string&, int);
extern void (*linkPassedHook)(const std::string&);

Run* Find(RunHandle handle);
// Wakes a reader.
void Wake(const Reader& reader);
// Ended runs wait for a reader to keep them.
bool EndsToKeep();
void WriteToTerminal(Run& run, const std::string& bytes);
void FeedScreen(Run& run, const char* data, size_t size);
// Feeds the screen and writes its answers back to the program.
void Feed(Run& run, const char* data, size_t size);
void CloseHold(Run& run);
void MarkKept(Run& run);
// The reader lets go of the run's terminal: back to the pool when it can serve again.
void StopWatching(Run& run);

}  // namespace sessionruns
