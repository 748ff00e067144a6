// The reader thread of sessionoutput.h: one epoll over every session's terminal, the drain and
// keeping of each ended run.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/memory.h"
#include "platform/sessionterminalpool.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "terminals/sessionruns.h"

using namespace sessionruns;

namespace {

// Reads of one terminal per round, so a flood cannot starve the other sessions.
constexpr int kReadsPerRound = 4;
// What is parsed at a time while others may wait for the mutex.
constexpr size_t kFeedPiece = 8 * 1024;
// What is read after the program's end; more is left to whoever still writes there.
constexpr int kDrainReads = 64;

bool readerStarted = false;

// Lets the threads that wait for the mutex have it before the reader takes it again.
void LetOthersIn(std::unique_lock<std::mutex>& lock) {
  if (waiting.load() == 0)
    return;
  lock.unlock();
  while (waiting.load() != 0)
    std::this_thread::yield();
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
    if (!run || run->kept || run->fd < 0)
      return false;
    int fd = run->fd;
    lock.unlock();
    ssize_t n = read(fd, buffer, sizeof buffer);
    int error = errno;
    lock.lock();
    for (size_t done = 0; n > 0 && done < static_cast<size_t>(n); done += kFeedPiece) {
      run = Find(handle);
      if (!run || run->kept)
        return false;
      Feed(*run, buffer + done, std::min(kFeedPiece, static_cast<size_t>(n) - done));
      LetOthersIn(lock);
    }
    if (n > 0 || (n < 0 && error == EINTR))
      continue;
    if (n < 0 && error == EAGAIN)
      return true;
    // 0 (a pipe's end) or EIO (a terminal nobody holds)
    if (n == 0 || error == EIO)
      if (Run* closed = Find(handle))
        closed->eof = true;
    return false;
  }
  return true;
}

// Hands the run's text to the keeper, off the mutex; frees what nobody holds.
void Keep(std::unique_lock<std::mutex>& lock, RunHandle handle) {
  Run* run = Find(handle);
  if (!run || run->kept)
    return;
  MarkKept(*run);
  CloseHold(*run);
  StopWatching(*run);
  std::string text = run->screen ? run->screen->Transcript() : std::string();
  RunOutputInfo info = run->info;
  std::optional<RunRecord> record = run->record;
  std::string root = keptRoot;
  if (run->holders == 0)
    runs.erase(handle);
  ++keepsInFlight;
  lock.unlock();
  KeptRunNotes notes;
  int error = info.folder.empty() ? 0 : KeepRun(root, info.folder, info.startEpoch, text, &notes);
  if (error != 0 && keepFailedHook)
    keepFailedHook(info.folder, error);
  if (notes.passedLink && linkPassedHook)
    linkPassedHook(info.folder);
  if (record && !info.folder.empty()) {
    record->kept = notes.name;
    AppendRunRecord(root, info.folder, *record);
  }
  lock.lock();
  --keepsInFlight;
  keptChanged.notify_all();
}

void Reader() {
  epoll_event events[64];
  std::vector<RunHandle> ended;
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
          if (!run || run->kept)
            continue;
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
    // The two lists trade places, so neither is made again for the next batch.
    ended.clear();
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
  if (readerStarted)
    return true;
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
  if (epoll >= 0)
    close(epoll);
  if (wake >= 0)
    close(wake);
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
    if (hold >= 0)
      close(hold);
    return 0;
  }
  // A terminal that cannot be read is given back at once.
  auto giveBack = [&] {
    close(fd);
    if (hold >= 0)
      close(hold);
    NoteTerminalGivenBack();
  };
  OutputLock lock;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (!StartReader() || epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    giveBack();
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
  if (!run || run->ended)
    return;
  run->ended = true;
  // Whatever still holds the terminal now is the program's leftovers: the drain is bounded.
  CloseHold(*run);
  // Ends that come together wake the reader once: it takes all that are there.
  bool first = endedRuns.empty();
  endedRuns.push_back(handle);
  if (first)
    Wake();
}

void WaitForKeptRuns() {
  OutputLock guard;
  std::unique_lock<std::mutex>& lock = guard.get();
  keptChanged.wait(lock, [] {
    if (keepsInFlight != 0 || !endedRuns.empty())
      return false;
    for (auto& [handle, run] : runs)
      if (run->ended && !run->kept)
        return false;
    return true;
  });
}
