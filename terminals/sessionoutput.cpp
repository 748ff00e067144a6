/*
 * Lets callers look at a run's screen, type into its terminal, hold it past its end and hand in
 * its end record. Each call that takes a handle looks the run up afresh under the output lock, so
 * an unknown handle gets a plain answer such as false or an empty value. Where the screen is
 * touched, its own lock is taken second, inside the output lock; keep that order.
 */
#include "terminals/sessionoutput.h"

#include <functional>

#include "terminals/sessionruns.h"

using namespace sessionruns;

namespace {

// The run's screen as it stands: blank before its first byte.
void Capture(const Run& run, RunSnapshot& snapshot)
    TVX_REQUIRES(sessionRuns.outputMutex(), run.screenMutex) {
  constexpr int kRows = SessionScreen::kRows, kCols = SessionScreen::kCols;
  // Every field is reset first, so a snapshot used again shows nothing of an earlier run when this
  // one has no screen yet.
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
  Run* run = sessionRuns.Find(handle);
  if (!run)
    return false;
  ScreenLock screen(*run);
  Capture(*run, snapshot);
  return true;
}

uint64_t RunGeneration(RunHandle handle) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run)
    return 0;
  ScreenLock screen(*run);
  return run->screen ? run->screen->Generation() : 0;
}

TermModes RunModes(RunHandle handle) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run)
    return TermModes{};
  ScreenLock screen(*run);
  return run->screen ? run->screen->Modes() : TermModes{};
}

std::string RunScreenText(RunHandle handle) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run)
    return std::string();
  ScreenLock screen(*run);
  return run->screen ? run->screen->ScreenText() : std::string();
}

bool RunEnded(RunHandle handle) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  // An unknown run counts as ended, so a caller waiting for the end does not wait for a run
  // already forgotten.
  return !run || run->ended || run->eof;
}

bool HoldRun(RunHandle handle) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run)
    return false;
  ++run->holders;
  return true;
}

void ReleaseRun(RunHandle handle) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run || run->holders == 0)
    return;
  // The last release forgets the run only if it has been kept; a run still going stays, as its
  // output has yet to be kept. The check above ignores a release without a hold, which would take
  // the count below zero.
  if (--run->holders == 0 && run->kept)
    sessionRuns.Forget(handle);
}

namespace {

template <typename Encode>
bool SendEncoded(RunHandle handle, Encode encode) TVX_EXCLUDES(sessionRuns.outputMutex()) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run || run->fd < 0 || !run->terminal || run->kept)
    return false;
  ScreenLock screen(*run);
  // Keys can come before the program's first byte. The screen is then made here, so they are
  // encoded by a new screen's modes.
  if (!run->screen)
    run->screen = std::make_unique<SessionScreen>();
  encode(*run->screen);
  // The encoder leaves its bytes in the screen; they are taken out and written under the same
  // lock, so keys from two callers do not mix.
  WriteToTerminal(run->fd, run->terminal, run->screen->TakeOutput());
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
  Run* run = sessionRuns.Find(handle);
  if (!run || run->fd < 0 || !run->terminal || run->kept)
    return false;
  // The bytes go out as given, with no modes consulted, so the screen lock is not needed.
  WriteToTerminal(run->fd, run->terminal, bytes);
  return true;
}

bool ViewRun(RunHandle handle, const std::function<void(const RunView&)>& look) {
  OutputLock lock;
  Run* run = sessionRuns.Find(handle);
  if (!run)
    return false;
  ScreenLock screen(*run);
  // Both locks are held while look runs, so the screen pointer must not be used after it returns.
  look(RunView{run->screen.get(), run->terminal && run->fd >= 0 && !run->kept, run->kept});
  return true;
}

void SetKeptOutputRoot(const std::string& root) {
  OutputLock lock;
  sessionRuns.SetKeptRoot(root);
}

std::string KeptOutputRoot() {
  OutputLock lock;
  return sessionRuns.KeptRoot();
}

void SetKeepFailedHook(void (*hook)(const std::string&, int)) {
  sessionRuns.SetKeepFailedHook(hook);
}
void SetLinkPassedHook(void (*hook)(const std::string&)) {
  sessionRuns.SetLinkPassedHook(hook);
}

void RecordRunEnd(RunHandle handle, const std::string& folder, const RunRecord& record) {
  std::string root;
  {
    OutputLock lock;
    Run* run = sessionRuns.Find(handle);
    if (run && !run->kept) {
      // The record waits in the run until its output is kept, when the kept file's name can be
      // added.
      run->record = record;
      return;
    }
    root = sessionRuns.KeptRoot();
  }
  // Done after the lock is let go, so writing the file holds up no other caller. The root was
  // copied under the lock, and the record goes in as given.
  if (!folder.empty())
    AppendRunRecord(root, folder, record);
}
