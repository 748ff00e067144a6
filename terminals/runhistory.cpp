#include "terminals/runhistory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/critsec.h"
#include "platform/durablefiles.h"
#include "platform/mutex.h"
#include "terminals/keptoutput.h"

namespace {

constexpr const char* kVersionTag = "R1";
constexpr const char* kWorkFile = "history.tmp";
// The version tag and the eleven fields after it.
constexpr size_t kFields = 12;
// No record of a run since 2001 is shorter (two 10-digit times), so a file below this many
// bytes per kept line cannot be past the bound.
constexpr off_t kShortestRecord = 40;

// Serialises the appends and trims of every history file in the process. An append that makes
// its entry's folders holds it for tens of microseconds: its waiters sleep.
Mutex historyMutex TVX_ACQUIRED_AFTER(processLock){Mutex::kSleepAtOnce};
// One buffer serves every append.
std::string& appendPath TVX_GUARDED_BY(historyMutex) = *new std::string;
std::atomic<void (*)(const std::string&, const RunRecord&)> recordedHook{nullptr};

// Appends text with its backslashes, tabs and line ends escaped.
void AppendEscaped(std::string& out, const std::string& text) {
  // Escaping keeps a record on one line with a fixed number of tabs, which Split and
  // ParseRunHistory rely on.
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// Undoes AppendEscaped. A lone backslash at the end or an unknown escape fails, and out then holds
// only the part read so far.
bool Unescaped(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size())
      return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

bool Integer(const std::string& text, int64_t low, int64_t high, int64_t& value) {
  // Nineteen digits can still overflow; strtoll then gives INT64_MAX, which is above the highest
  // bound the callers pass.
  if (text.empty() || text.size() > 19)
    return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
    return false;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return value >= low && value <= high;
}

// Empty fields are kept, so a record without a return code still splits into 12. The loop runs one
// past the end to add the last field.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i)
    if (i == line.size() || line[i] == '\t') {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  return fields;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The last keep whole lines of text; a cut last line is no record and goes.
std::string LatestLines(const std::string& text, size_t keep) {
  std::vector<size_t> starts;
  // The check inside leaves the loop when no line end follows, so the step never adds 1 to npos.
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.find('\n', at) == std::string::npos)
      break;
    starts.push_back(at);
  }
  if (starts.empty())
    return "";
  size_t end = text.rfind('\n') + 1;
  // With 5 lines and keep 2, starts[3] is the beginning of the fourth line.
  size_t first = starts.size() > keep ? starts[starts.size() - keep] : 0;
  return text.substr(first, end - first);
}

size_t LineCount(const std::string& text) {
  size_t n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

}  // namespace

const char* RunHowWord(RunHow how) {
  switch (how) {
    case RunHow::kExit:
      return "exit";
    case RunHow::kSignal:
      return "signal";
    case RunHow::kStopped:
      return "stopped";
    case RunHow::kFailedStart:
      return "failed-start";
    case RunHow::kUnseen:
      return "ended-unseen";
  }
  return "exit";
}

std::string FormatRunRecord(const RunRecord& r) {
  // Written once per run's end: made in place, one allocation.
  std::string line;
  // Escaping can at most double a text, hence the factor 2.
  line.reserve(96 + 2 * (r.kept.size() + r.program.size()));
  line = kVersionTag;
  auto number = [&line](int64_t n) {
    char digits[24];
    line.append(1, '\t').append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  };
  line.append(1, '\t').append(r.kind);
  number(r.number);
  number(r.start);
  number(r.end);
  number(r.Duration());
  // A negative return code means there is none. Its field is left empty but keeps its tab, so the
  // later fields stay in place.
  if (r.rc >= 0)
    number(r.rc);
  else
    line += '\t';
  number(r.expectedRc);
  line.append(1, '\t').append(r.met ? "1" : "0");
  line.append(1, '\t').append(RunHowWord(r.how));
  line += '\t';
  AppendEscaped(line, r.kept);
  line += '\t';
  AppendEscaped(line, r.program);
  line += '\n';
  return line;
}

bool ParseRunRecord(const std::string& line, RunRecord& r) {
  std::vector<std::string> f = Split(line);
  if (f.size() != kFields || f[0] != kVersionTag)
    return false;
  RunRecord out;
  if (f[1] != "entry" && f[1] != "at" && f[1] != "check")
    return false;
  out.kind = f[1];
  int64_t number, start, end, duration, rc = -1, expected;
  if (!Integer(f[2], 0, 65535, number) || !Integer(f[3], 0, INT64_MAX / 2, start) ||
      !Integer(f[4], 0, INT64_MAX / 2, end) || !Integer(f[5], 0, INT64_MAX / 2, duration) ||
      (!f[6].empty() && !Integer(f[6], 0, 65535, rc)) || !Integer(f[7], 0, 65535, expected))
    return false;
  if (f[8] != "0" && f[8] != "1")
    return false;
  bool known = false;
  for (RunHow how :
       {RunHow::kExit, RunHow::kSignal, RunHow::kStopped, RunHow::kFailedStart, RunHow::kUnseen})
    if (f[9] == RunHowWord(how)) {
      out.how = how;
      known = true;
    }
  if (!known || !Unescaped(f[10], out.kept) || !Unescaped(f[11], out.program))
    return false;
  if (!out.kept.empty() && !IsPlainName(out.kept))
    return false;
  out.number = static_cast<int>(number);
  out.start = start;
  out.end = end;
  out.rc = static_cast<int32_t>(rc);
  out.expectedRc = static_cast<int32_t>(expected);
  out.met = f[8] == "1";
  r = out;
  return true;
}

std::vector<RunRecord> ParseRunHistory(const std::string& text) {
  std::vector<RunRecord> records;
  size_t start = 0;
  // Only text up to a line end counts, so a last line that was cut short is passed over.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    RunRecord r;
    if (ParseRunRecord(text.substr(start, end - start), r))
      records.push_back(r);
  }
  return records;
}

namespace {

constexpr const char* kLivePrefix = "running-";

std::string LiveNoteName(int pid) {
  return kLivePrefix + std::to_string(pid);
}

// Appends line to the folder's file name, the folders made as kept output makes them; path is
// the caller's buffer for the file's path.
int AppendLine(const std::string& root,
               const std::string& folder,
               const std::string& name,
               const std::string& line,
               std::string& path,
               OwnFolder& top,
               OwnFolder& dir,
               off_t& size) {
  // Most appends find the folders there and no link on the way: one open.
  path.assign(root).append("/").append(folder).append("/").append(name);
  int fast = AppendWholeBeneath(path, line, kKeptFileMode, size);
  if (fast == 0 || (fast != ENOENT && fast != ELOOP && fast != ENOSYS))
    return fast;
  if (int err = top.Open(nullptr, root, kKeptFolderMode, true))
    return err;
  if (int err = dir.Open(&top, folder, kKeptFolderMode, true))
    return err;
  // The folders are made now, or the link that stands on the way is told (ELOOP where one of
  // ours should be; one higher up is passed as before).
  return dir.AppendWhole(name, line, kKeptFileMode, size);
}

void DeleteLiveNote(const std::string& root, const std::string& folder, int pid) {
  OwnFolder top, dir;
  if (top.Open(nullptr, root, kKeptFolderMode, false) == 0 &&
      dir.Open(&top, folder, kKeptFolderMode, false) == 0)
    dir.Delete(LiveNoteName(pid));
}

// Live notes are written by a thread of their own, off the start path: a start only queues its
// note, and the thread writes it once the run has lasted kNoteAfter, so that the many runs that
// end sooner never make and delete a file (a crash within that time leaves no note; the
// keeper's hand-off and the start-up's look at the notes write every queued one first). An end
// whose note is still queued takes it back unwritten; one whose note is being
// written has it deleted once written. Guarded by notesMutex, which is taken after historyMutex
// and never before it.
constexpr std::chrono::seconds kNoteAfter{1};
constexpr std::chrono::milliseconds kNoteLook{50};

struct PendingNote {
  std::chrono::steady_clock::time_point due;
  std::string root, folder;
  int pid;
  std::string line;
  // The root as it was when the run started, whatever the current folder is when it is written:
  // a path from /, not an open folder, so that the queued notes hold no descriptor.
  std::string place;
};
Mutex notesMutex TVX_ACQUIRED_AFTER(historyMutex);
std::condition_variable& notesWake = *new std::condition_variable;
std::condition_variable& notesDone = *new std::condition_variable;
std::deque<PendingNote>& pendingNotes TVX_GUARDED_BY(notesMutex) = *new std::deque<PendingNote>;
std::optional<PendingNote>& noteInFlight TVX_GUARDED_BY(notesMutex) =
    *new std::optional<PendingNote>;
bool inFlightForgotten TVX_GUARDED_BY(notesMutex) = false;
bool notesThreadStarted TVX_GUARDED_BY(notesMutex) = false;
// FlushRunNotes calls waiting: queued notes are due at once.
int flushesWaiting TVX_GUARDED_BY(notesMutex) = 0;

void WriteNote(const PendingNote& n) {
  OwnFolder top, dir;
  off_t size = 0;
  if (top.Open(nullptr, n.place, kKeptFolderMode, true) == 0 &&
      dir.Open(&top, n.folder, kKeptFolderMode, true) == 0)
    dir.AppendWhole(LiveNoteName(n.pid), n.line, kKeptFileMode, size);
}

void DeleteNote(const PendingNote& n) {
  OwnFolder top, dir;
  if (top.Open(nullptr, n.place, kKeptFolderMode, false) == 0 &&
      dir.Open(&top, n.folder, kKeptFolderMode, false) == 0)
    dir.Delete(LiveNoteName(n.pid));
}

bool Matches(const PendingNote& n, const std::string& root, const std::string& folder, int pid) {
  return n.pid == pid && n.folder == folder && n.root == root;
}

[[noreturn]] void NotesThread() {
  MutexLock lock(notesMutex);
  for (;;) {
    while (pendingNotes.empty())
      lock.Wait(notesWake);
    auto early = pendingNotes.front().due - std::chrono::steady_clock::now();
    if (flushesWaiting == 0 && early.count() > 0) {
      // Slept in short spells, not in a timed wait: under a faked clock a condition's deadline
      // can lie years away, and a flush must not wait long.
      lock.Unlock();
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(early, kNoteLook));
      lock.Lock();
      continue;
    }
    noteInFlight = std::move(pendingNotes.front());
    pendingNotes.pop_front();
    inFlightForgotten = false;
    // Others only read the note in flight; this thread alone sets and clears it.
    const PendingNote* writing = &*noteInFlight;
    lock.Unlock();
    WriteNote(*writing);
    lock.Lock();
    if (inFlightForgotten)
      DeleteNote(*noteInFlight);
    noteInFlight.reset();
    notesDone.notify_all();
  }
}

// The end's record is filed: its note goes, written, being written or still queued.
void ForgetLiveNote(const std::string& root, const std::string& folder, int pid) {
  {
    MutexLock lock(notesMutex);
    for (auto it = pendingNotes.begin(); it != pendingNotes.end(); ++it)
      if (Matches(*it, root, folder, pid)) {
        pendingNotes.erase(it);
        return;
      }
    if (noteInFlight && Matches(*noteInFlight, root, folder, pid)) {
      inFlightForgotten = true;
      return;
    }
  }
  DeleteLiveNote(root, folder, pid);
}

int AppendRecordLocked(const std::string& root,
                       const std::string& folder,
                       const RunRecord& record) {
  if (!IsPlainName(folder))
    return EINVAL;
  MutexLock lock(historyMutex);
  if (record.processId > 0)
    ForgetLiveNote(root, folder, record.processId);
  const off_t trimFrom = kShortestRecord * static_cast<off_t>(kHistoryRuns + kHistoryMargin);
  off_t size = 0;
  OwnFolder top, dir;
  if (int err = AppendLine(root, folder, kHistoryFile, FormatRunRecord(record), appendPath, top,
                           dir, size))
    return err;
  if (size < trimFrom)
    return 0;
  if (!dir.IsOpen() && (top.Open(nullptr, root, kKeptFolderMode, false) ||
                        dir.Open(&top, folder, kKeptFolderMode, false)))
    return 0;
  std::string text;
  if (int err = dir.ReadWholeFile(kHistoryFile, text))
    return err;
  if (LineCount(text) <= kHistoryRuns + kHistoryMargin)
    return 0;
  if (int err = dir.WriteWholeFile(kWorkFile, LatestLines(text, kHistoryRuns), kKeptFileMode))
    return err;
  if (int err = dir.RenameOver(kWorkFile, kHistoryFile)) {
    dir.Delete(kWorkFile);
    return err;
  }
  return 0;
}

}  // namespace

int AppendRunRecord(const std::string& root, const std::string& folder, const RunRecord& record) {
  int err = AppendRecordLocked(root, folder, record);
  if (auto hook = recordedHook.load())
    hook(folder, record);
  return err;
}

// Held across a fork and let go on both sides, which the analysis cannot follow.
void HoldRunHistory() TVX_NO_THREAD_SAFETY_ANALYSIS {
  historyMutex.Lock();
  notesMutex.Lock();
}

void ReleaseRunHistory() TVX_NO_THREAD_SAFETY_ANALYSIS {
  notesMutex.Unlock();
  historyMutex.Unlock();
}

void SetRunRecordedHook(void (*hook)(const std::string& folder, const RunRecord& record)) {
  recordedHook = hook;
}

int NoteRunLive(const std::string& root, const std::string& folder, const RunRecord& started) {
  if (!IsPlainName(folder) || started.processId <= 0)
    return EINVAL;
  std::string place = root;
  char here[PATH_MAX];
  if (!root.empty() && root[0] != '/' && getcwd(here, sizeof here))
    place.assign(here).append("/").append(root);
  PendingNote note{std::chrono::steady_clock::now() + kNoteAfter,
                   root,
                   folder,
                   started.processId,
                   FormatRunRecord(started),
                   std::move(place)};
  {
    MutexLock lock(notesMutex);
    if (!notesThreadStarted) {
      try {
        std::thread(NotesThread).detach();
        notesThreadStarted = true;
      } catch (const std::system_error&) {
        WriteNote(note);  // no thread now: written here, tried again at the next start
        return 0;
      }
    }
    // A thread that waits for an earlier note's time needs no wake-up.
    bool first = pendingNotes.empty();
    pendingNotes.push_back(std::move(note));
    if (!first)
      return 0;
  }
  notesWake.notify_one();
  return 0;
}

void FlushRunNotes() {
  MutexLock lock(notesMutex);
  ++flushesWaiting;
  notesWake.notify_one();
  while (!pendingNotes.empty() || noteInFlight)
    lock.Wait(notesDone);
  --flushesWaiting;
}

bool ReadRunLive(const std::string& root, const std::string& folder, int pid, RunRecord& started) {
  if (!IsPlainName(folder))
    return false;
  OwnFolder top, dir;
  std::string text;
  if (top.Open(nullptr, root, kKeptFolderMode, false) ||
      dir.Open(&top, folder, kKeptFolderMode, false) || dir.ReadWholeFile(LiveNoteName(pid), text))
    return false;
  std::vector<RunRecord> records = ParseRunHistory(text);
  if (records.empty())
    return false;
  started = records.back();
  started.processId = pid;
  return true;
}

int RecordUnseenRuns(const std::string& root, bool (*alive)(int pid)) {
  FlushRunNotes();
  int recorded = 0;
  OwnFolder top;
  if (top.Open(nullptr, root, kKeptFolderMode, false))
    return 0;
  for (const std::string& folder : top.FolderNames()) {
    OwnFolder dir;
    if (dir.Open(&top, folder, kKeptFolderMode, false))
      continue;
    for (const std::string& file : dir.FileNames()) {
      if (file.compare(0, strlen(kLivePrefix), kLivePrefix) != 0)
        continue;
      int64_t pid = 0;
      if (!Integer(file.substr(strlen(kLivePrefix)), 1, INT32_MAX, pid) ||
          alive(static_cast<int>(pid)))
        continue;
      RunRecord r;
      if (!ReadRunLive(root, folder, static_cast<int>(pid), r)) {
        dir.Delete(file);  // no record in it: nothing to tell
        continue;
      }
      r.end = r.start;
      r.rc = -1;
      r.met = false;
      r.how = RunHow::kUnseen;
      if (AppendRunRecord(root, folder, r) == 0)
        ++recorded;
    }
  }
  return recorded;
}

// Newest first means the file's order reversed; the times in the records are not compared. A
// missing or unreadable history gives an empty list.
std::vector<RunRecord> ReadRunHistory(const std::string& root, const std::string& folder) {
  std::vector<RunRecord> records;
  if (!IsPlainName(folder))
    return records;
  OwnFolder top, dir;
  std::string text;
  if (top.Open(nullptr, root, kKeptFolderMode, false) ||
      dir.Open(&top, folder, kKeptFolderMode, false) || dir.ReadWholeFile(kHistoryFile, text))
    return records;
  records = ParseRunHistory(text);
  return std::vector<RunRecord>(records.rbegin(), records.rend());
}

std::vector<std::string> HistoryFolders(const std::string& root) {
  std::vector<std::string> folders;
  OwnFolder top;
  if (top.Open(nullptr, root, kKeptFolderMode, false))
    return folders;
  for (const std::string& name : top.FolderNames()) {
    OwnFolder dir;
    // A folder that cannot be opened is left out, and the search goes on with the next.
    if (dir.Open(&top, name, kKeptFolderMode, false))
      continue;
    for (const std::string& file : dir.FileNames())
      if (file == kHistoryFile)
        folders.push_back(name);
  }
  return folders;
}
