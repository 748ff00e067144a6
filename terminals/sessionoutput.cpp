#include "terminals/sessionoutput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/childstart.h"
#include "platform/memory.h"
#include "platform/sessionterminalpool.h"
#include "terminals/keptoutput.h"

namespace {

constexpr size_t kReadChunk = 64 * 1024;
// Reads of one terminal per round, so a flood cannot starve the other sessions.
constexpr int kReadsPerRound = 4;
// What is parsed at a time while others may wait for the mutex.
constexpr size_t kFeedPiece = 8 * 1024;
// What is read after the program's end; more is left to whoever still writes there.
constexpr int kDrainReads = 64;

struct Run {
  int fd = -1;
  int hold = -1;  // the terminal's other side, until the program's end
  bool terminal = false;
  RunOutputInfo info;
  std::unique_ptr<SessionScreen> screen;  // made on the first byte
  bool eof = false;    // nothing holds the terminal's other side any more
  bool ended = false;  // the program ended
  bool kept = false;   // its text has been handed to the keeper
  int holders = 0;
};

std::mutex outputMutex;
// Threads other than the reader that wait for outputMutex.
std::atomic<int> waiting{0};

// How every thread but the reader takes outputMutex.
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
std::condition_variable& keptChanged = *new std::condition_variable;
std::map<RunHandle, std::unique_ptr<Run>>& runs = *new std::map<RunHandle, std::unique_ptr<Run>>;
std::map<int, RunHandle>& runOfFd = *new std::map<int, RunHandle>;        // terminals
RunHandle lastHandle = 0;
int epollFd = -1;
int wakeFd = -1;
bool readerStarted = false;
std::vector<RunHandle>& endedRuns = *new std::vector<RunHandle>;  // to drain and keep
size_t keepsInFlight = 0;
size_t liveRuns = 0;      // adopted, not yet kept
bool trimDue = false;     // the last live run was kept: its memory can go back
std::string& keptRoot = *new std::string(kKeptOutputRoot);
void (*keepFailedHook)(const std::string&, int) = nullptr;

Run* Find(RunHandle handle) {
  auto it = runs.find(handle);
  return it == runs.end() ? nullptr : it->second.get();
}

void Wake() {
  uint64_t one = 1;
  ssize_t n = write(wakeFd, &one, sizeof one);
  (void)n;
}

void WriteToTerminal(Run& run, const std::string& bytes) {
  if (bytes.empty() || run.fd < 0 || !run.terminal) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(run.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program does not read its keys: they are dropped
    done += static_cast<size_t>(n);
  }
}

void FeedScreen(Run& run, const char* data, size_t size) {
  if (!run.screen) run.screen = std::make_unique<SessionScreen>();
  if (run.terminal) {
    run.screen->Feed(data, size);
  } else {
    // What a terminal's line discipline would have done: a new line starts at column 1.
    std::string lines;
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') lines += '\r';
      lines += data[i];
    }
    run.screen->Feed(lines.data(), lines.size());
  }
}

void Feed(Run& run, const char* data, size_t size) {
  FeedScreen(run, data, size);
  WriteToTerminal(run, run.screen->TakeOutput());
}

void CloseHold(Run& run) {
  if (run.hold >= 0) close(run.hold);
  run.hold = -1;
}

void MarkKept(Run& run) {
  if (run.kept) return;
  run.kept = true;
  if (--liveRuns == 0) trimDue = true;
}

void StopWatching(Run& run) {
  if (run.fd < 0) return;
  epoll_ctl(epollFd, EPOLL_CTL_DEL, run.fd, nullptr);
  runOfFd.erase(run.fd);
  // Its program has ended and nothing holds the other side: the terminal can serve again.
  if (run.terminal && run.ended && run.eof && run.hold < 0) {
    ReturnPooledTerminal(run.fd);
  } else {
    close(run.fd);
  }
  run.fd = -1;
}

// The run's screen as it stands: blank before its first byte.
void Capture(const Run& run, RunSnapshot& snapshot) {
  constexpr int kRows = SessionScreen::kRows, kCols = SessionScreen::kCols;
  snapshot.cells.assign(kRows * kCols, TermCell{});
  snapshot.cursor = TermCursor{};
  snapshot.generation = 0;
  snapshot.modes = TermModes{};
  snapshot.ended = run.ended || run.eof;
  snapshot.settled = run.kept;
  if (!run.screen) return;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) snapshot.cells[r * kCols + c] = run.screen->CellAt(r, c);
  snapshot.cursor = run.screen->Cursor();
  snapshot.modes = run.screen->Modes();
  snapshot.generation = run.screen->Generation();
}

// Lets the threads that wait for the mutex have it before the reader takes it again.
void LetOthersIn(std::unique_lock<std::mutex>& lock) {
  if (waiting.load() == 0) return;
  lock.unlock();
  while (waiting.load() != 0) std::this_thread::yield();
  lock.lock();
}

// Reads what the terminal holds, off the mutex, and feeds it piece by piece, so that no
// caller (some hold the process lock) waits long; false once nothing holds the other side
// (then marked eof), or the run was kept meanwhile. The run is found again after every
// unlock: another thread may have kept and freed it.
bool ReadSome(std::unique_lock<std::mutex>& lock, RunHandle handle, int rounds) {
  static char buffer[kReadChunk];
  for (int i = 0; i < rounds; ++i) {
    Run* run = Find(handle);
    if (!run || run->kept || run->fd < 0) return false;
    int fd = run->fd;
    lock.unlock();
    ssize_t n = read(fd, buffer, sizeof buffer);
    int error = errno;
    lock.lock();
    for (size_t done = 0; n > 0 && done < static_cast<size_t>(n); done += kFeedPiece) {
      run = Find(handle);
      if (!run || run->kept) return false;
      Feed(*run, buffer + done, std::min(kFeedPiece, static_cast<size_t>(n) - done));
      LetOthersIn(lock);
    }
    if (n > 0 || (n < 0 && error == EINTR)) continue;
    if (n < 0 && error == EAGAIN) return true;
    // 0 (a pipe's end) or EIO (a terminal nobody holds)
    if (n == 0 || error == EIO)
      if (Run* closed = Find(handle)) closed->eof = true;
    return false;
  }
  return true;
}

// Hands the run's text to the keeper, off the mutex; frees what nobody holds.
void Keep(std::unique_lock<std::mutex>& lock, RunHandle handle) {
  Run* run = Find(handle);
  if (!run || run->kept) return;
  MarkKept(*run);
  CloseHold(*run);
  StopWatching(*run);
  std::string text = run->screen ? run->screen->Transcript() : std::string();
  RunOutputInfo info = run->info;
  std::string root = keptRoot;
  if (run->holders == 0) runs.erase(handle);
  ++keepsInFlight;
  lock.unlock();
  int error = info.folder.empty() ? 0 : KeepRun(root, info.folder, info.startEpoch, text);
  if (error != 0 && keepFailedHook) keepFailedHook(info.folder, error);
  lock.lock();
  --keepsInFlight;
  keptChanged.notify_all();
}

void Reader() {
  epoll_event events[64];
  for (;;) {
    int n = epoll_wait(epollFd, events, 64, -1);
    std::unique_lock<std::mutex> lock(outputMutex);
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wakeFd) {
        uint64_t count;
        ssize_t r = read(wakeFd, &count, sizeof count);
        (void)r;
        continue;
      }
      if (auto it = runOfFd.find(fd); it != runOfFd.end()) {
        RunHandle handle = it->second;
        if (!ReadSome(lock, handle, kReadsPerRound)) {
          Run* run = Find(handle);
          if (!run || run->kept) continue;
          // A pipe nobody writes to any more; a terminal only after the end, when the hold
          // is gone. Nothing can come any more; the end report keeps the run.
          run->eof = true;
          if (run->ended) {
            Keep(lock, handle);
          } else {
            StopWatching(*run);
          }
        }
      }
    }
    std::vector<RunHandle> ended;
    ended.swap(endedRuns);
    for (RunHandle handle : ended) {
      ReadSome(lock, handle, kDrainReads);
      Keep(lock, handle);
    }
    if (trimDue && liveRuns == 0 && keepsInFlight == 0) {
      trimDue = false;
      lock.unlock();
      ReturnFreeMemory();
    }
  }
}

// Caller holds outputMutex.
bool StartReader() {
  if (readerStarted) return true;
  int epoll = epoll_create1(EPOLL_CLOEXEC);
  int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake;
  bool ready = epoll >= 0 && wake >= 0 && epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &ev) == 0;
  if (ready) {
    epollFd = epoll;
    wakeFd = wake;
    try {
      std::thread(Reader).detach();
      readerStarted = true;
      return true;
    } catch (const std::system_error&) {
    }
  }
  if (epoll >= 0) close(epoll);
  if (wake >= 0) close(wake);
  epollFd = wakeFd = -1;
  return false;
}

}  // namespace

bool StartSessionReader() {
  OutputLock lock;
  return StartReader();
}

RunHandle AdoptSessionOutput(int fd, int hold, bool isTerminal, const RunOutputInfo& info) {
  if (fd < 0) {
    if (hold >= 0) close(hold);
    return 0;
  }
  OutputLock lock;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (!StartReader() || epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    close(fd);
    if (hold >= 0) close(hold);
    return 0;
  }
  auto run = std::make_unique<Run>();
  run->fd = fd;
  run->hold = hold;
  run->terminal = isTerminal;
  run->info = info;
  RunHandle handle = ++lastHandle;
  runOfFd[fd] = handle;
  runs[handle] = std::move(run);
  ++liveRuns;
  return handle;
}

void EndSessionOutput(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run || run->ended) return;
  run->ended = true;
  // Whatever still holds the terminal now is the program's leftovers: the drain is bounded.
  CloseHold(*run);
  // Ends that come together wake the reader once: it takes all that are there.
  bool first = endedRuns.empty();
  endedRuns.push_back(handle);
  if (first) Wake();
}

bool SnapshotRun(RunHandle handle, RunSnapshot& snapshot) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run) return false;
  Capture(*run, snapshot);
  return true;
}

uint64_t RunGeneration(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  return run && run->screen ? run->screen->Generation() : 0;
}

TermModes RunModes(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  return run && run->screen ? run->screen->Modes() : TermModes{};
}

std::string RunScreenText(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  return run && run->screen ? run->screen->ScreenText() : std::string();
}

bool RunEnded(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  return !run || run->ended || run->eof;
}

bool HoldRun(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run) return false;
  ++run->holders;
  return true;
}

void ReleaseRun(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run || run->holders == 0) return;
  if (--run->holders == 0 && run->kept) runs.erase(handle);
}

namespace {

template <typename Encode>
bool SendEncoded(RunHandle handle, Encode encode) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run || run->fd < 0 || !run->terminal || run->kept) return false;
  if (!run->screen) run->screen = std::make_unique<SessionScreen>();
  encode(*run->screen);
  WriteToTerminal(*run, run->screen->TakeOutput());
  return true;
}

}  // namespace

bool SendKeyToRun(RunHandle handle, TermKey key, int modifiers) {
  return SendEncoded(handle, [&](SessionScreen& s) { s.EncodeKey(key, modifiers); });
}

bool SendCharToRun(RunHandle handle, uint32_t codepoint) {
  return SendEncoded(handle, [&](SessionScreen& s) { s.EncodeChar(codepoint); });
}

bool SendInputToRun(RunHandle handle, const TermInput& input) {
  return SendEncoded(handle, [&](SessionScreen& s) { s.EncodeInput(input); });
}

bool SendBytesToRun(RunHandle handle, const std::string& bytes) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run || run->fd < 0 || !run->terminal || run->kept) return false;
  WriteToTerminal(*run, bytes);
  return true;
}

bool ViewRun(RunHandle handle, const std::function<void(const RunView&)>& look) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run) return false;
  look(RunView{run->screen.get(), run->terminal && run->fd >= 0 && !run->kept, run->kept});
  return true;
}

void SetKeptOutputRoot(const std::string& root) {
  OutputLock lock;
  keptRoot = root;
}

std::string KeptOutputRoot() {
  OutputLock lock;
  return keptRoot;
}

void SetKeepFailedHook(void (*hook)(const std::string&, int)) { keepFailedHook = hook; }

namespace {

// The keeper's life: one thread, its runs' terminals only. It holds each terminal's other side
// until the run's program has ended, as Tavrix did, so that a program that closed its streams
// is not hung up; then it reads the terminal until nothing holds it any more.
[[noreturn]] void Keeper(std::vector<Run*> live, const std::string& root) {
  std::vector<int> keep;
  for (Run* run : live) {
    keep.push_back(run->fd);
    if (run->hold >= 0) keep.push_back(run->hold);
  }
  std::sort(keep.begin(), keep.end());
  int devNull = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) dup2(devNull, fd);
  int from = 3;
  for (int fd : keep) {
    if (fd > from) close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
    from = fd + 1;
  }
  close_range(static_cast<unsigned>(from), ~0u, 0);
  setsid();
  std::vector<int> ends;  // by run: readable once its program has ended
  for (Run* run : live) {
    int end = run->hold >= 0 ? WatchProcessEnd(run->info.processId) : -1;
    if (end < 0) CloseHold(*run);  // nothing tells its end: as before, the terminal tells
    ends.push_back(end);
  }
  static char buffer[kReadChunk];
  while (!live.empty()) {
    std::vector<pollfd> fds;
    for (size_t i = 0; i < live.size(); ++i) {
      fds.push_back(pollfd{live[i]->fd, POLLIN, 0});
      fds.push_back(pollfd{ends[i], POLLIN, 0});  // -1 is left out by poll
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = live.size(); i-- > 0;) {
      Run* run = live[i];
      if (fds[2 * i + 1].revents) {
        close(ends[i]);
        ends[i] = -1;
        CloseHold(*run);
      }
      if (!fds[2 * i].revents) continue;
      ssize_t n = read(run->fd, buffer, sizeof buffer);
      if (n > 0) {
        FeedScreen(*run, buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::string text = run->screen ? run->screen->Transcript() : std::string();
      if (!run->info.folder.empty()) KeepRun(root, run->info.folder, run->info.startEpoch, text);
      close(run->fd);
      CloseHold(*run);
      if (ends[i] >= 0) close(ends[i]);
      live.erase(live.begin() + static_cast<long>(i));
      ends.erase(ends.begin() + static_cast<long>(i));
    }
  }
  _exit(0);
}

}  // namespace

void HandOffLiveRuns() {
  OutputLock guard;
  std::unique_lock<std::mutex>& lock = guard.get();
  if (epollFd < 0) return;
  // Runs that ended are kept by the reader; give it a moment for them.
  keptChanged.wait_for(lock, std::chrono::seconds(1), [] {
    if (keepsInFlight != 0 || !endedRuns.empty()) return false;
    for (auto& [handle, run] : runs)
      if (run->ended && !run->kept && run->fd >= 0) return false;
    return true;
  });
  std::vector<Run*> live;
  for (auto& [handle, run] : runs)
    if (!run->kept && run->fd >= 0) live.push_back(run.get());
  if (live.empty()) return;
  pid_t pid = fork();
  if (pid == 0) Keeper(live, keptRoot);
  for (Run* run : live) {
    // Ours to forget: the keeper (or, when it could not start, nobody) has them now.
    StopWatching(*run);
    CloseHold(*run);
    MarkKept(*run);
  }
}

void WaitForKeptRuns() {
  OutputLock guard;
  std::unique_lock<std::mutex>& lock = guard.get();
  keptChanged.wait(lock, [] {
    if (keepsInFlight != 0 || !endedRuns.empty()) return false;
    for (auto& [handle, run] : runs)
      if (run->ended && !run->kept) return false;
    return true;
  });
}
