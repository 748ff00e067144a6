// The record of every run: one line per ended run (or failed start) in a file "history" in the
// entry's folder of kept output, beside its runs and as private as they are (0600, reached
// without following links). A line is appended with one write, so a crash leaves at most one
// cut last line, which readers pass over like any line that does not parse. The file keeps the
// latest kHistoryRuns runs: once it holds kHistoryMargin more, it is rewritten whole (work file,
// rename) with the latest ones. Nothing here takes the process lock; writers in the process
// are serialised by a mutex of this file's own.
//
// A line, fields separated by tabs, texts with "\\", "\t", "\n" and "\r" escaped:
//   "R1" kind number start end duration rc expected met how kept program
// kind "entry", "at" or "check"; start and end in seconds since the epoch; rc empty when the
// program did not start; met "1" or "0"; how one of kRunHow's words; kept the kept run's file
// name in the folder, empty when none was kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kHistoryFile = "history";
constexpr size_t kHistoryRuns = 1000;
constexpr size_t kHistoryMargin = 100;

// kUnseen: the run ended while no Tavrix watched it (kept by the keeper, or cut by a crash);
// its return code is not known.
enum class RunHow { kExit, kSignal, kStopped, kFailedStart, kUnseen };
// "exit", "signal", "stopped", "failed-start", "ended-unseen"
const char* RunHowWord(RunHow how);

struct RunRecord {
  std::string kind = "entry";
  int number = 0;
  std::string program;
  int64_t start = 0, end = 0;  // seconds since the epoch
  int32_t rc = -1;             // -1: the program did not start
  int32_t expectedRc = 0;
  bool met = false;
  RunHow how = RunHow::kExit;
  std::string kept;   // file name in the entry's folder; empty: none
  int processId = 0;  // not written: names the run's live note (below)
  int64_t Duration() const { return end > start ? end - start : 0; }
  bool operator==(const RunRecord&) const = default;
};

// The record's line, its newline included.
std::string FormatRunRecord(const RunRecord& record);
// One line without its newline; false when it is no record.
bool ParseRunRecord(const std::string& line, RunRecord& record);
// A history file's records, oldest first: lines that do not parse and a last line without its
// newline are passed over.
std::vector<RunRecord> ParseRunHistory(const std::string& text);

// Appends the record to the folder's history (folder and root made as kept output makes them),
// trimming it to the latest kHistoryRuns when it has grown past the margin. 0 or the errno.
int AppendRunRecord(const std::string& root, const std::string& folder, const RunRecord& record);
// A live run leaves a note "running-PID" in its folder, holding its record as it started; the
// append of its end record (a processId set) takes the note away. NoteRunLive queues the note
// for a thread of this file's own, which writes it once the run has lasted a second, and returns
// at once (EINVAL for a folder or process that can hold none); FlushRunNotes writes what is
// queued now.
int NoteRunLive(const std::string& root, const std::string& folder, const RunRecord& started);
void FlushRunNotes();
// The live note of the run of process pid, false when there is none.
bool ReadRunLive(const std::string& root, const std::string& folder, int pid, RunRecord& started);
// Every live note whose process no longer runs (alive says) becomes an "ended-unseen" record,
// its end unknown (the start stands for it). The number recorded.
int RecordUnseenRuns(const std::string& root, bool (*alive)(int pid));

// For a fork whose child files records: no writer is in the middle of a file while held, and
// the child lets go of its copy, as the parent of its own.
void HoldRunHistory();
void ReleaseRunHistory();

// Called after each record is filed, without any lock held (none by default).
void SetRunRecordedHook(void (*hook)(const std::string& folder, const RunRecord& record));

// The folder's records, newest first.
std::vector<RunRecord> ReadRunHistory(const std::string& root, const std::string& folder);
// The folders of the root that hold a history, as names in the root.
std::vector<std::string> HistoryFolders(const std::string& root);
