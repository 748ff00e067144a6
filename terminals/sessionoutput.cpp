#include "terminals/sessionoutput.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "platform/sessionterminalpool.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionruns.h"

namespace sessionruns {

std::mutex outputMutex;
std::atomic<int> waiting{0};
std::condition_variable& keptChanged = *new std::condition_variable;
std::map<RunHandle, std::unique_ptr<Run>>& runs = *new std::map<RunHandle, std::unique_ptr<Run>>;
std::map<int, RunHandle>& runOfFd = *new std::map<int, RunHandle>;
RunHandle lastHandle = 0;
std::vector<Reader>& readers = *new std::vector<Reader>;
size_t keepsInFlight = 0;
size_t liveRuns = 0;
bool trimDue = false;
std::string& keptRoot = *new std::string(kKeptOutputRoot);
void (*keepFailedHook)(const std::string&, int) = nullptr;
void (*linkPassedHook)(const std::string&) = nullptr;

Run* Find(RunHandle handle) {
  auto it = runs.find(handle);
  return it == runs.end() ? nullptr : it->second.get();
}

void Wake(const Reader& reader) {
  uint64_t one = 1;
  ssize_t n = write(reader.wakeFd, &one, sizeof one);
  (void)n;
}

bool EndsToKeep() {
  return std::any_of(readers.begin(), readers.end(),
                     [](const Reader& r) { return !r.ended.empty(); });
}

void WriteToTerminal(Run& run, const std::string& bytes) {
  if (bytes.empty() || run.fd < 0 || !run.terminal)
    return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(run.fd, bytes.data() + done, bytes.size() - done);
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
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n')
        lines += '\r';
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
  if (run.hold >= 0)
    close(run.hold);
  run.hold = -1;
}

void MarkKept(Run& run) {
  if (run.kept)
    return;
  run.kept = true;
  if (--liveRuns == 0)
    trimDue = true;
}

void StopWatching(Run& run) {
  if (run.fd < 0)
    return;
  epoll_ctl(readers[run.reader].epollFd, EPOLL_CTL_DEL, run.fd, nullptr);
  runOfFd.erase(run.fd);
  // Its program has ended and nothing holds the other side: the terminal can serve again.
  if (run.terminal && run.ended && run.eof && run.hold < 0) {
    ReturnPooledTerminal(run.fd);
  } else {
    close(run.fd);
    NoteTerminalGivenBack();
  }
  run.fd = -1;
}

}  // namespace sessionruns

using namespace sessionruns;

namespace {

// The run's screen as it stands: blank before its first byte.
void Capture(const Run& run, RunSnapshot& snapshot) {
  constexpr int kRows = SessionScreen::kRows, kCols = SessionScreen::kCols;
  snapshot.cells.assign(kRows * kCols, TermCell{});
  snapshot.cursor = TermCursor{};
  snapshot.generation = 0;
  snapshot.modes = TermModes{};
  snapshot.ended = run.ended || run.eof;
  snapshot.settled = run.kept;
  if (!run.screen)
    return;
  auto cell = snapshot.cells.begin();
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      *cell++ = run.screen->CellAt(r, c);
  snapshot.cursor = run.screen->Cursor();
  snapshot.modes = run.screen->Modes();
  snapshot.generation = run.screen->Generation();
}

}  // namespace

bool SnapshotRun(RunHandle handle, RunSnapshot& snapshot) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run)
    return false;
  ScreenLock screen(*run);
  Capture(*run, snapshot);
  return true;
}

uint64_t RunGeneration(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run)
    return 0;
  ScreenLock screen(*run);
  return run->screen ? run->screen->Generation() : 0;
}

TermModes RunModes(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run)
    return TermModes{};
  ScreenLock screen(*run);
  return run->screen ? run->screen->Modes() : TermModes{};
}

std::string RunScreenText(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run)
    return std::string();
  ScreenLock screen(*run);
  return run->screen ? run->screen->ScreenText() : std::string();
}

bool RunEnded(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  return !run || run->ended || run->eof;
}

bool HoldRun(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run)
    return false;
  ++run->holders;
  return true;
}

void ReleaseRun(RunHandle handle) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run || run->holders == 0)
    return;
  if (--run->holders == 0 && run->kept)
    runs.erase(handle);
}

namespace {

template <typename Encode>
bool SendEncoded(RunHandle handle, Encode encode) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run || run->fd < 0 || !run->terminal || run->kept)
    return false;
  ScreenLock screen(*run);
  if (!run->screen)
    run->screen = std::make_unique<SessionScreen>();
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
  if (!run || run->fd < 0 || !run->terminal || run->kept)
    return false;
  WriteToTerminal(*run, bytes);
  return true;
}

bool ViewRun(RunHandle handle, const std::function<void(const RunView&)>& look) {
  OutputLock lock;
  Run* run = Find(handle);
  if (!run)
    return false;
  ScreenLock screen(*run);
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

void SetKeepFailedHook(void (*hook)(const std::string&, int)) {
  keepFailedHook = hook;
}
void SetLinkPassedHook(void (*hook)(const std::string&)) {
  linkPassedHook = hook;
}

void RecordRunEnd(RunHandle handle, const std::string& folder, const RunRecord& record) {
  std::string root;
  {
    OutputLock lock;
    Run* run = Find(handle);
    if (run && !run->kept) {
      run->record = record;
      return;
    }
    root = keptRoot;
  }
  if (!folder.empty())
    AppendRunRecord(root, folder, record);
}
