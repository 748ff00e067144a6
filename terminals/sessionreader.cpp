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

// Lets the threads that wait for the screen have it before the reader takes it again.
void LetOthersIn(Run& run) TVX_REQUIRES(run.screenMutex) {
  if (run.screenWaiting.load() == 0)
    return;
  run.screenMutex.Unlock();
  while (run.screenWaiting.load() != 0)
    std::this_thread::yield();
  run.screenMutex.Lock();
}

// Waits while the live runs go to the keeper; the run may be handed over meanwhile.
void WaitOutHandOff(OutputLock& lock) TVX_REQUIRES(sessionRuns.outputMutex()) {
  while (sessionRuns.HandingOff())
    lock.Wait();
}

// Reads what the terminal holds, and feeds it piece by piece under the run's screen lock
// alone, off the output lock; false once nothing holds the other side (then marked eof), or
// the run was kept meanwhile. The run is found again after every unlock; only its own reader
// keeps and frees it, and the hand-off waits for the read and its feed, so it stays while
// its screen is fed, and its terminal with it.
bool ReadSome(OutputLock& lock, RunHandle handle, int rounds)
    TVX_REQUIRES(sessionRuns.outputMutex()) {
  thread_local char buffer[kReadChunk];
  for (int i = 0; i < rounds; ++i) {
    WaitOutHandOff(lock);
    Run* run = sessionRuns.Find(handle);
    if (!run || run->kept || run->fd < 0)
      return false;
    const int fd = run->fd;
    sessionRuns.BeginRead();
    lock.Unlock();
    ssize_t n = read(fd, buffer, sizeof buffer);
    int error = errno;
    lock.Lock();
    if (n > 0) {
      run->screenMutex.Lock();
      lock.Unlock();
      for (size_t done = 0; done < static_cast<size_t>(n); done += kFeedPiece) {
        FeedAndAnswer(*run, fd, buffer + done, std::min(kFeedPiece, static_cast<size_t>(n) - done));
        LetOthersIn(*run);
      }
      run->screenMutex.Unlock();
      lock.Lock();
      sessionRuns.EndRead();
      continue;
    }
    sessionRuns.EndRead();
    if (n < 0 && error == EINTR)
      continue;
    if (n < 0 && error == EAGAIN)
      return true;
    // 0 (a pipe's end) or EIO (a terminal nobody holds)
    if (n == 0 || error == EIO)
      run->eof = true;
    return false;
  }
  return true;
}

// Hands the run's text to the keeper, off the lock; frees what nobody holds.
void Keep(OutputLock& lock, RunHandle handle) TVX_REQUIRES(sessionRuns.outputMutex()) {
  WaitOutHandOff(lock);
  Run* run = sessionRuns.Find(handle);
  if (!run || run->kept)
    return;
  sessionRuns.MarkKept(*run);
  CloseHold(*run);
  sessionRuns.StopWatching(*run);
  std::string text;
  {
    ScreenLock screen(*run);
    text = run->screen ? run->screen->Transcript() : std::string();
  }
  RunOutputInfo info = run->info;
  std::optional<RunRecord> record = run->record;
  std::string root = sessionRuns.KeptRoot();
  if (run->holders == 0)
    sessionRuns.Forget(handle);
  sessionRuns.BeginKeep();
  lock.Unlock();
  KeptRunNotes notes;
  int error = info.folder.empty() ? 0 : KeepRun(root, info.folder, info.startEpoch, text, &notes);
  if (error != 0)
    sessionRuns.TellKeepFailed(info.folder, error);
  if (notes.passedLink)
    sessionRuns.TellLinkPassed(info.folder);
  if (record && !info.folder.empty()) {
    record->kept = notes.name;
    AppendRunRecord(root, info.folder, *record);
  }
  lock.Lock();
  sessionRuns.EndKeep();
}

void ReaderThread(size_t index, int epollFd, int wakeFd) {
  epoll_event events[64];
  std::vector<RunHandle> ended;
  for (;;) {
    int n = epoll_wait(epollFd, events, 64, -1);
    OutputLock lock;
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wakeFd) {
        uint64_t count;
        ssize_t r = read(wakeFd, &count, sizeof count);
        (void)r;  // the count itself tells nothing: the ends are in the reader's list
        continue;
      }
      RunHandle handle = sessionRuns.WatchedOn(fd);
      if (handle == 0 || ReadSome(lock, handle, kReadsPerRound))
        continue;
      Run* run = sessionRuns.Find(handle);
      if (!run || run->kept)
        continue;
      // A pipe nobody writes to any more; a terminal only after the end, when the hold is
      // gone. Nothing can come any more; the end report keeps the run.
      run->eof = true;
      if (run->ended) {
        Keep(lock, handle);
      } else {
        sessionRuns.StopWatching(*run);
      }
    }
    sessionRuns.TakeEnds(index, ended);
    for (RunHandle handle : ended) {
      ReadSome(lock, handle, kDrainReads);
      Keep(lock, handle);
    }
    if (sessionRuns.TakeTrimDue()) {
      lock.Unlock();
      ReturnFreeMemory();
      lock.Lock();
    }
  }
}

// The readers' table is made whole before any of them runs, and never changes after.
bool StartReaders() TVX_REQUIRES(sessionRuns.outputMutex()) {
  if (sessionRuns.ReadersStarted())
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
  // The readers run only once they can take the lock this caller holds, when the table is set.
  size_t running = 0;
  for (; running < made.size(); ++running) {
    try {
      std::thread(ReaderThread, running, made[running].epollFd, made[running].wakeFd).detach();
    } catch (const std::system_error&) {
      break;
    }
  }
  // Those without a thread go again, unless none runs: then all of it is tried next time.
  for (size_t i = running; i < made.size(); ++i) {
    close(made[i].epollFd);
    close(made[i].wakeFd);
  }
  made.resize(running);
  sessionRuns.SetReaders(std::move(made));
  return sessionRuns.ReadersStarted();
}

// A terminal that cannot be read is given back at once.
void GiveBack(int fd, int hold) {
  close(fd);
  if (hold >= 0)
    close(hold);
  NoteTerminalGivenBack();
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
  OutputLock lock;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  if (!StartReaders()) {
    GiveBack(fd, hold);
    return 0;
  }
  size_t reader = sessionRuns.NextReader();
  if (epoll_ctl(sessionRuns.EpollOf(reader), EPOLL_CTL_ADD, fd, &ev) != 0) {
    GiveBack(fd, hold);
    return 0;
  }
  return sessionRuns.Adopt(std::make_unique<Run>(reader, fd, hold, isTerminal, info));
}

void EndSessionOutput(RunHandle handle) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run || run->ended)
    return;
  run->ended = true;
  // Whatever still holds the terminal now is the program's leftovers: the drain is bounded.
  CloseHold(*run);
  sessionRuns.PostEnd(handle);
}

void WaitForKeptRuns() {
  OutputLock lock;
  while (!sessionRuns.EveryEndKept())
    lock.Wait();
}
