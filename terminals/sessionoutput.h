// Every session's output. Reader threads (a few, each an epoll over its share of the session
// terminals) feed each run's screen, made on its first byte; when a run ends (its program ended
// as reported, whatever became of its terminal before) what it showed is kept as a file
// (keptoutput.h) and its screen freed, unless a viewer still holds it; once the last live run
// is kept, the freed memory goes back to the system. A run is named by a handle that is never
// reused.
//
// Guarded by the output lock (sessionruns.h), which is never held while the process lock is
// taken: callers may hold the process lock when they call in, and nothing here takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminals/runhistory.h"
#include "terminals/sessionscreen.h"

using RunHandle = uint64_t;  // 0: none

struct RunOutputInfo {
  std::string folder;      // the entry's folder in the kept-output root; empty keeps nothing
  int64_t startEpoch = 0;  // names the kept file
  int processId = 0;       // the run's program: the keeper holds its terminal until its end
};

// The reader threads, made on the first call; false (and tried again on the next call) when
// it cannot be set up. Starts ask for it first, so that no session runs without a reader.
bool StartSessionReader();
// Takes over fd (Tavrix's side of the session's terminal or pipe) and hold (Tavrix's own
// descriptor of the terminal's other side, -1 for none), which keeps the terminal open until
// the run's end; 0, with both closed, when fd is not valid or cannot be read.
RunHandle AdoptSessionOutput(int fd, int hold, bool isTerminal, const RunOutputInfo& info);
// The run's program has ended: the hold on its terminal goes, what is left in it is read,
// then the run is kept.
void EndSessionOutput(RunHandle run);
// The run's record goes to its entry's history once the run is kept, with the kept file's name;
// at once (on the caller's thread) into folder for a run that is unknown or kept already. Call
// it before EndSessionOutput.
void RecordRunEnd(RunHandle run, const std::string& folder, const RunRecord& record);

struct RunSnapshot {
  std::vector<TermCell> cells;  // SessionScreen::kRows x kCols, row by row
  TermCursor cursor;
  TermModes modes;
  uint64_t generation = 0;
  bool ended = false;
  bool settled = false;  // nothing more can change: the run has been kept
};
// The run's screen as it stands (blank before its first byte); false for an unknown run.
bool SnapshotRun(RunHandle run, RunSnapshot& snapshot);
// The generation of the run's screen, cheaply, to tell whether a new snapshot is needed.
uint64_t RunGeneration(RunHandle run);
std::string RunScreenText(RunHandle run);
// The input modes the run's program set (none for an unknown run).
TermModes RunModes(RunHandle run);
bool RunEnded(RunHandle run);

// Keeps a run's screen after its end until released (a viewer shows it).
bool HoldRun(RunHandle run);
void ReleaseRun(RunHandle run);

// Keys to the run's program, encoded as its terminal's modes ask. False when the run has no
// terminal to write to (ended, or its output goes through a pipe).
bool SendKeyToRun(RunHandle run, TermKey key, int modifiers = kModNone);
bool SendCharToRun(RunHandle run, uint32_t codepoint);
bool SendBytesToRun(RunHandle run, const std::string& bytes);
// A character, key or mouse event with its modifiers, as the program's modes ask.
bool SendInputToRun(RunHandle run, const TermInput& input);

// A look at the run's screen, under the output lock, for its viewers: screen is null before
// the first byte. False for an unknown run.
struct RunView {
  const SessionScreen* screen;
  bool terminal;  // keys can reach the program
  bool settled;   // nothing more can change: the run has been kept
};
bool ViewRun(RunHandle run, const std::function<void(const RunView&)>& look);

// The kept-output root, relative to Tavrix's folder; tests point it elsewhere.
void SetKeptOutputRoot(const std::string& root);
std::string KeptOutputRoot();

// Called, without any lock held, when a run's output could not be kept (errno).
void SetKeepFailedHook(void (*hook)(const std::string& folder, int error));
// Called, without any lock held, when a run was kept beside a link that stood in its file's
// place (the link is left alone).
void SetLinkPassedHook(void (*hook)(const std::string& folder));

// Tavrix is ending: runs whose programs still run (AT sessions outlive Tavrix) go on in a
// small keeper process of their own, which holds their terminals, keeps reading them and keeps
// each run when nothing holds its terminal any more. The keeper holds nothing else of Tavrix.
// It is forked once no reader is in a read: every byte read is in the screens it takes over.
void HandOffLiveRuns();

// Tests: waits until every ended run has been kept.
void WaitForKeptRuns();
