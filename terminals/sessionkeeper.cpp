// The keeper of sessionoutput.h: the runs still live when Tavrix ends, read on in a process of
// their own.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/childstart.h"
#include "platform/clock.h"
#include "terminals/keptoutput.h"
#include "terminals/runhistory.h"
#include "terminals/sessionoutput.h"
#include "terminals/sessionruns.h"

using namespace sessionruns;

namespace {

// The run is kept and its record filed: the one Tavrix handed over, or, for a run whose end
// Tavrix did not see, the one its start noted, ended now and its code unknown.
void KeepAndRecord(const Run& run, const std::string& root, const std::string& text)
    TVX_REQUIRES(sessionRuns.outputMutex()) {
  KeptRunNotes notes;
  KeepRun(root, run.info.folder, run.info.startEpoch, text, &notes);
  RunRecord record;
  if (run.record) {
    record = *run.record;
  } else if (ReadRunLive(root, run.info.folder, run.info.processId, record)) {
    record.end = DosGetEpochSeconds();
    record.how = RunHow::kUnseen;
  } else {
    return;
  }
  record.kept = notes.name;
  AppendRunRecord(root, run.info.folder, record);
}

// The keeper's life: one thread, its runs' terminals only. It holds each terminal's other side
// until the run's program has ended, as Tavrix did, so that a program that closed its streams
// is not hung up; then it reads the terminal until nothing holds it any more. It holds the
// output lock as the hand-off did when it was forked, and no screen is held.
[[noreturn]] void Keeper(std::vector<Run*> live, const std::string& root)
    TVX_REQUIRES(sessionRuns.outputMutex()) {
  std::vector<int> keep;
  for (Run* run : live) {
    keep.push_back(run->fd);
    if (run->hold >= 0)
      keep.push_back(run->hold);
  }
  std::sort(keep.begin(), keep.end());
  int devNull = open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd)
    dup2(devNull, fd);
  int from = 3;
  for (int fd : keep) {
    if (fd > from)
      close_range(static_cast<unsigned>(from), static_cast<unsigned>(fd - 1), 0);
    from = fd + 1;
  }
  close_range(static_cast<unsigned>(from), ~0u, 0);
  setsid();
  std::vector<int> ends;  // by run: readable once its program has ended
  for (Run* run : live) {
    int end = run->hold >= 0 ? WatchProcessEnd(run->info.processId) : -1;
    if (end < 0)
      CloseHold(*run);  // nothing tells its end: as before, the terminal tells
    ends.push_back(end);
  }
  static char buffer[kReadChunk];
  while (!live.empty()) {
    std::vector<pollfd> fds;
    for (size_t i = 0; i < live.size(); ++i) {
      fds.push_back(pollfd{live[i]->fd, POLLIN, 0});
      fds.push_back(pollfd{ends[i], POLLIN, 0});  // -1 is left out by poll
    }
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
      break;
    for (size_t i = live.size(); i-- > 0;) {
      Run* run = live[i];
      if (fds[2 * i + 1].revents) {
        close(ends[i]);
        ends[i] = -1;
        CloseHold(*run);
      }
      if (!fds[2 * i].revents)
        continue;
      ssize_t n = read(run->fd, buffer, sizeof buffer);
      if (n > 0) {
        ScreenLock screen(*run);
        FeedScreen(*run, buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN))
        continue;
      std::string text;
      {
        ScreenLock screen(*run);
        text = run->screen ? run->screen->Transcript() : std::string();
      }
      if (!run->info.folder.empty())
        KeepAndRecord(*run, root, text);
      close(run->fd);
      CloseHold(*run);
      if (ends[i] >= 0)
        close(ends[i]);
      live.erase(live.begin() + static_cast<long>(i));
      ends.erase(ends.begin() + static_cast<long>(i));
    }
  }
  _exit(0);
}

}  // namespace

void HandOffLiveRuns() {
  // Nothing starts any more: the notes of the runs handed over are on disk for the keeper, and
  // the notes' thread holds no lock the keeper needs when it is forked.
  FlushRunNotes();
  OutputLock lock;
  if (!sessionRuns.ReadersStarted())
    return;
  // Runs that ended are kept by their readers; give them a moment for them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!sessionRuns.EveryEndKept() && lock.WaitUntil(deadline)) {
  }
  // No reader is in a read or in the feed of what it read when the keeper is forked, or what it
  // read would never reach the keeper. A keep may still be under way (its hook may wait for
  // the process lock that our caller holds): the history's locks see to it that it is in no
  // file when the keeper, which files records too, is forked.
  sessionRuns.BeginHandOff();
  while (!sessionRuns.NoReadInFlight())
    lock.Wait();
  std::vector<Run*> live;
  for (Run* run : sessionRuns.AllRuns())
    if (!run->kept && run->fd >= 0)
      live.push_back(run);
  if (!live.empty()) {
    HoldRunHistory();
    pid_t pid = fork();
    ReleaseRunHistory();
    if (pid == 0)
      Keeper(live, sessionRuns.KeptRoot());
    for (Run* run : live) {
      // Ours to forget: the keeper (or, when it could not start, nobody) has them now.
      sessionRuns.StopWatching(*run);
      CloseHold(*run);
      sessionRuns.MarkKept(*run);
    }
  }
  sessionRuns.EndHandOff();
}
