// The reader threads of sessionoutput.h: each an epoll over its share of the sessions'
// terminals, feeding their screens and draining and keeping each ended run, so that a session
// that floods its terminal holds up only its own reader's share, and output is parsed on as many
// cores as there are readers.
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/memory.h"
#include "platform/sessionterminal.h"
#include "platform/sessionterminalpool.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "terminals/sessionruns.h"

using namespace sessionruns;

namespace {

// Reads of one terminal per round, so a flood cannot starve the other sessions.
constexpr int kReadsPerRound = 4;
// What is parsed at a time while others may wait for the screen.
constexpr size_t kFeedPiece = 8 * 1024;
// What is read after the program's end; more is left to whoever still writes there.
constexpr int kDrainReads = 64;
// Readers beside the rest of Tavrix: half the cores, up to this many, and one more for each
// so many descriptors the sessions may have (each reader holds two of its own).
constexpr unsigned kMostReaders = 8;
constexpr long kDescriptorsPerReader = 256;

bool readersStarted = false;
size_t nextReader = 0;  // the reader of the next run adopted

// Lets the threads that wait for the screen have it before the reader takes it again.
void LetOthersIn(Run& run, std::unique_lock<std::mutex>& screen) {
  if (run.screenWaiting.load() == 0)
    return;
  screen.unlock();
  while (run.screenWaiting.load() != 0)
    std::this_thread::yield();
  screen.lock();
}

// Reads what the terminal holds, and feeds it piece by piece under the run's screen lock
// alone, off outputMutex; false once nothing holds the other side (then marked eof), or the
// run was kept meanwhile. The run is found again after every unlock; only its own reader keeps
// and frees it, so it stays while its screen is fed.
bool ReadSome(std::unique_lock<std::mutex>& lock, RunHandle handle, int rounds) {
  thread_local char buffer[kReadChunk];
  for (int i = 0; i < rounds; ++i) {
    Run* run = Find(handle);
    if (!run || run->kept || run->fd < 0)
      return false;
    int fd = run->fd;
    lock.unlock();
    ssize_t n = read(fd, buffer, sizeof buffer);
    int error = errno;
    lock.lock();
    if (n > 0) {
      run = Find(handle);
      if (!run || run->kept)
        return false;
      std::unique_lock<std::mutex> screen(run->screenMutex);
      lock.unlock();
      for (size_t done = 0; done < static_cast<size_t>(n); done += kFeedPiece) {
        Feed(*run, buffer + done, std::min(kFeedPiece, static_cast<size_t>(n) - done));
        LetOthersIn(*run, screen);
      }
      screen.unlock();
      lock.lock();
      continue;
    }
    if (n < 0 && error == EINTR)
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
  std::string text;
  {
    ScreenLock screen(*run);
    text = run->screen ? run->screen->Transcript() : std::string();
  }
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

void ReaderThread(size_t index) {
  epoll_event events[64];
  std::vector<RunHandle> ended;
  const int epollFd = readers[index].epollFd, wakeFd = readers[index].wakeFd;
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
    ended.swap(readers[index].ended);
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

// Caller holds outputMutex. The readers' table is made whole before any of them runs, and
// never changes after.
bool StartReaders() {
  if (readersStarted)
    return true;
  long byDescriptors = SessionDescriptorLimit() / kDescriptorsPerReader;
  unsigned wanted =
      std::clamp(std::min(std::thread::hardware_concurrency() / 2,
                          static_cast<unsigned>(std::clamp(byDescriptors, 1L, long{kMostReaders}))),
                 1u, kMostReaders);
  std::vector<Reader> made;
  for (unsigned i = 0; i < wanted; ++i) {
    Reader r;
    r.epollFd = epoll_create1(EPOLL_CLOEXEC);
    r.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = r.wakeFd;
    if (r.epollFd < 0 || r.wakeFd < 0 || epoll_ctl(r.epollFd, EPOLL_CTL_ADD, r.wakeFd, &ev) != 0) {
      if (r.epollFd >= 0)
        close(r.epollFd);
      if (r.wakeFd >= 0)
        close(r.wakeFd);
      break;
    }
    made.push_back(r);
  }
  readers = made;
  size_t running = 0;
  for (; running < readers.size(); ++running) {
    try {
      std::thread(ReaderThread, running).detach();
    } catch (const std::system_error&) {
      break;
    }
  }
  // Those without a thread go again, unless none runs: then all of it is tried next time.
  for (size_t i = running; i < readers.size(); ++i) {
    close(readers[i].epollFd);
    close(readers[i].wakeFd);
  }
  readers.resize(running);
  readersStarted = running > 0;
  return readersStarted;
}

}  // namespace

bool StartSessionReader() {
  OutputLock lock;
  return StartReaders();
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
  size_t reader = readers.empty() ? 0 : nextReader++ % readers.size();
  if (!StartReaders() || epoll_ctl(readers[reader].epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    giveBack();
    return 0;
  }
  auto run = std::make_unique<Run>();
  run->reader = reader;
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
  // Ends that come together wake each reader once: it takes all that are there.
  Reader& reader = readers[run->reader];
  bool first = reader.ended.empty();
  reader.ended.push_back(handle);
  if (first)
    Wake(reader);
}

void WaitForKeptRuns() {
  OutputLock guard;
  std::unique_lock<std::mutex>& lock = guard.get();
  keptChanged.wait(lock, [] {
    if (keepsInFlight != 0 || EndsToKeep())
      return false;
    for (auto& [handle, run] : runs)
      if (run->ended && !run->kept)
        return false;
    return true;
  });
}
