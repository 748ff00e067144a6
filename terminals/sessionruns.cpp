/*
 * Moves each session run through its life: adopted under a new handle, assigned to one reader,
 * posted as ended, marked kept and at last forgotten. Counts of live runs, reads and keeps, all
 * under the output lock, tell waiters on changed_ and the memory trim when work has drained. The
 * free functions at the end feed output to a run's screen and write the screen's answers back to
 * its terminal.
 */
#include "terminals/sessionruns.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sessionterminalpool.h"
#include "terminals/keptoutput.h"

namespace sessionruns {

SessionRuns& sessionRuns = *new SessionRuns;

SessionRuns::SessionRuns() : keptRoot_(kKeptOutputRoot) {}
SessionRuns::~SessionRuns() = default;

Run* SessionRuns::Find(RunHandle handle) {
  auto it = runs_.find(handle);
  return it == runs_.end() ? nullptr : it->second.get();
}

std::vector<Run*> SessionRuns::AllRuns() {
  std::vector<Run*> all;
  for (auto& [handle, run] : runs_)
    all.push_back(run.get());
  return all;
}

RunHandle SessionRuns::Adopt(std::unique_ptr<Run> run) {
  // Counting starts at 1, so 0 stays free to mean no run.
  RunHandle handle = ++lastHandle_;
  runOfFd_[run->fd] = handle;
  runs_[handle] = std::move(run);
  ++liveRuns_;
  return handle;
}

RunHandle SessionRuns::WatchedOn(int fd) {
  auto it = runOfFd_.find(fd);
  return it == runOfFd_.end() ? 0 : it->second;
}

void SessionRuns::Forget(RunHandle handle) {
  // The runOfFd_ entry is not touched here, so StopWatching must come first, as it does in Keep.
  runs_.erase(handle);
}

void SessionRuns::MarkKept(Run& run) {
  // A second call must not count the run down twice: liveRuns_ is unsigned and would wrap.
  if (run.kept)
    return;
  run.kept = true;
  if (--liveRuns_ == 0)
    trimDue_ = true;
}

void SessionRuns::StopWatching(Run& run) {
  if (run.fd < 0)
    return;
  // A pooled terminal stays open, so closing cannot be relied on to take it out of the epoll.
  epoll_ctl(readers_[run.reader].epollFd, EPOLL_CTL_DEL, run.fd, nullptr);
  runOfFd_.erase(run.fd);
  // Its program has ended and nothing holds the other side: the terminal can serve again.
  if (run.terminal && run.ended && run.eof && run.hold < 0) {
    ReturnPooledTerminal(run.fd);
  } else {
    close(run.fd);
    NoteTerminalGivenBack();
  }
  run.fd = -1;
}

void SessionRuns::SetReaders(std::vector<Reader> readers) {
  readers_ = std::move(readers);
}

size_t SessionRuns::NextReader() {
  // With three readers the runs go to 0, 1, 2, 0; an empty table would divide by zero.
  return nextReader_++ % readers_.size();
}

void SessionRuns::PostEnd(RunHandle handle) {
  Run* run = Find(handle);
  if (!run)
    return;
  // Ends that come together wake each reader once: it takes all that are there.
  Reader& reader = readers_[run->reader];
  bool first = reader.ended.empty();
  reader.ended.push_back(handle);
  if (!first)
    return;
  uint64_t one = 1;
  ssize_t n = write(reader.wakeFd, &one, sizeof one);
  (void)n;  // an eventfd refuses only a count near 2^64
}

void SessionRuns::TakeEnds(size_t reader, std::vector<RunHandle>& ends) {
  // The two lists trade places, so neither is made again for the next batch.
  ends.clear();
  ends.swap(readers_[reader].ended);
}

bool SessionRuns::EveryEndKept() {
  // A run with no holders is forgotten before its text is written, so only this count still shows
  // it.
  if (keepsInFlight_ != 0)
    return false;
  for (const Reader& reader : readers_)
    if (!reader.ended.empty())
      return false;
  // TakeEnds empties a reader's list before its runs are marked kept; this scan finds those in
  // between.
  for (auto& [handle, run] : runs_)
    if (run->ended && !run->kept)
      return false;
  return true;
}

void SessionRuns::EndRead() {
  if (--readsInFlight_ == 0 && handingOff_)
    changed_.notify_all();
}

void SessionRuns::EndKeep() {
  --keepsInFlight_;
  changed_.notify_all();
}

bool SessionRuns::TakeTrimDue() {
  // The flag stays set when this refuses, so a later call can still take it.
  if (!trimDue_ || liveRuns_ != 0 || keepsInFlight_ != 0)
    return false;
  trimDue_ = false;
  return true;
}

void SessionRuns::EndHandOff() {
  handingOff_ = false;
  changed_.notify_all();
}

void SessionRuns::TellKeepFailed(const std::string& folder, int error) {
  if (auto hook = keepFailedHook_.load())
    hook(folder, error);
}

void SessionRuns::TellLinkPassed(const std::string& folder) {
  if (auto hook = linkPassedHook_.load())
    hook(folder);
}

void WriteToTerminal(int fd, bool terminal, const std::string& bytes) {
  if (bytes.empty() || fd < 0 || !terminal)
    return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;  // the program does not read its keys: they are dropped
    done += static_cast<size_t>(n);
  }
}

void FeedScreen(Run& run, const char* data, size_t size) {
  if (!run.screen)
    run.screen = std::make_unique<SessionScreen>();
  if (run.terminal) {
    run.screen->Feed(data, size);
  } else {
    // What a terminal's line discipline would have done: a new line starts at column 1.
    std::string lines;
    // For example, "a\nb" is fed as "a\r\nb".
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n')
        lines += '\r';
      lines += data[i];
    }
    run.screen->Feed(lines.data(), lines.size());
  }
}

void FeedAndAnswer(Run& run, int fd, const char* data, size_t size) {
  FeedScreen(run, data, size);
  // Taking the answers empties them even for a pipe, where they are dropped, so they do not pile
  // up.
  WriteToTerminal(fd, run.terminal, run.screen->TakeOutput());
}

void CloseHold(Run& run) {
  if (run.hold >= 0)
    close(run.hold);
  // A repeated call then cannot close a reused descriptor number, and StopWatching reads -1 as
  // released.
  run.hold = -1;
}

}  // namespace sessionruns
