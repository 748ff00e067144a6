#include "atpipe/atfile.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "atpipe/atid.h"
#include "atpipe/attime.h"
#include "common/text.h"

#include "log/fatalexit.h"
#include "log/log.h"
#include "log/ownfile.h"
#include "log/pendingfile.h"
#include "log/workfile.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/datfile.h"
#include "queue/launchhooks.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"
#include "ui/mainscreen.h"

namespace {

std::deque<std::string> pendingAdds;
std::deque<std::string> pendingKills;
size_t rewrites = 0;
size_t loads = 0;
bool removalsDeferred = false;

// The AT file as Tavrix last left it, with the AT list matching it: while the file still is so,
// a reload only takes out the entries that ran, without a read of the file.
std::optional<FileStamp> ownStamp;

void RecordOwnStamp() {
  ownStamp = FileStampOf(kAtFile);
}

// Ended entries have left the counts already (MarkAtEnded).
void DropEndedAtEntries() TVX_REQUIRES(processLock) {
  EntryList& atList = scheduler.atList();
  for (QueueEntry** link = &atList.head; *link;) {
    QueueEntry* e = *link;
    if (e->state == Ended) {
      *link = e->next;
      FreeQueue(e);
    } else {
      link = &e->next;
    }
  }
  atList.tail = nullptr;
  uint16_t number = 0;
  for (QueueEntry* e : atList)
    e->queueNo = ++number;
  PaintCounters();
}

void Keep(std::deque<std::string>& list, const std::string& text, const char* where) {
  try {
    list.push_back(text);
  } catch (const std::bad_alloc&) {
    FatalExit(kFatalMemory, "%s", where);
  }
}

enum AppendResult { kAppended, kNotOpened, kNotWritten };

// Appends the lines to a file whole or not at all: a failed append is cut off again, so that
// no line is ever written twice. A new file is on the disk only with its folder.
AppendResult AppendWhole(const char* name, const std::deque<std::string>& lines) {
  bool creates = !FileExists(name);
  DropTornLine(name);
  SharedFile file;
  if (!OpenOwnFile(file, name, OpenMode::Append))
    return kNotOpened;
  int64_t before = file.Size();
  bool written = before >= 0;
  for (const std::string& line : lines)
    written = written && file.WriteLine(line);
  if (written && file.Sync() && (!creates || SyncFolderOf(name)))
    return kAppended;
  if (before >= 0)
    file.TruncateTo(before);
  return kNotWritten;
}

// Writes the list to a pending file; false (list kept) when it cannot be written.
bool SaveToPendingFile(std::deque<std::string>& list, const char* name) {
  if (AppendWhole(name, list) != kAppended)
    return false;
  list.clear();
  return true;
}

// Lines of this run that wait in the pending adds file for the AT file.
size_t journaledAdds = 0;

// A line that cannot reach the AT file goes to the disk at once all the same, into the pending
// adds file that the next start replays: the pipe answers "accepted" only for a line on the
// disk. Only when that fails too does it wait in memory.
void Defer(const std::string& text) {
  if (AppendWhole(kPendingAtAdds, {text}) == kAppended) {
    ++journaledAdds;
  } else {
    Keep(pendingAdds, text, "AR_ATLine() - ATLINEADD");
  }
}

void Additions(const std::string& text, bool isControl) {
  // Journaled lines first, as the next start would; the AT file may be new, the journal is gone.
  if (FileExists(kPendingAtAdds) && MergePendingFile(1, kAtFile, kPendingAtAdds) == 0) {
    SyncFolderOf(kAtFile);
    SyncFolderOf(kPendingAtAdds);
    journaledAdds = 0;
  }
  std::deque<std::string> lines = pendingAdds;
  if (!isControl)
    lines.push_back(text);
  switch (AppendWhole(kAtFile, lines)) {
    case kAppended:
      pendingAdds.clear();
      RecordOwnStamp();
      break;
    case kNotWritten:
      LOG(kLogBoth, "ERROR: Can't write 'Tavrix.AT'");
      [[fallthrough]];
    case kNotOpened:
      if (!isControl)
        Defer(text);
      break;
  }
}

// A line written by hand may end in blanks that its entry's text has not: it is still that
// entry's line, or a job that ran would come back at the next read.
std::string WithoutTrailingBlanks(std::string line) {
  TrimTrailingBlanks(line);
  return line;
}

// Lines of AT entries started (or starting) whose removal from the AT file has not been made
// yet; they stand in the pending kills file too, where the next start finds them.
std::set<std::string> claimed;

// Once the claimed lines have all left the AT file, their note on the disk goes.
void SettleClaims(const std::string& text) {
  if (claimed.empty())
    return;
  claimed.erase(text);
  for (const std::string& kill : pendingKills)
    claimed.erase(kill);
  if (claimed.empty())
    FileDelete(kPendingAtKills);
}

bool Removed(const std::string& line, const std::string& text) {
  if (line.rfind("@ ", 0) != 0)
    return false;
  std::string trimmed = WithoutTrailingBlanks(line);
  if (trimmed == text)
    return true;
  for (const std::string& kill : pendingKills)
    if (trimmed == kill)
      return true;
  return false;
}

void Removals(const std::string& text) {
  SharedFile in;
  if ((removalsDeferred && text != "Flush") || !OpenOwnFile(in, kAtFile, OpenMode::Read)) {
    if (text != "Flush")
      Keep(pendingKills, text, "AR_ATLine() - ATLINEKILL");
    return;
  }
  SharedFile out;
  const std::string work = OpenWorkFile(out, kAtFile, kAtWorkFile);
  std::string line;
  bool written = true;
  while (in.ReadLine(line, SharedFile::kWholeLine))
    if (!Removed(line, text))
      written = written && out.WriteLine(line);
  // Kills stay pending until a whole work file has replaced the AT file.
  if (!ReplaceByWorkFile(in, out, written, work, kAtFile)) {
    LOG(kLogBoth, "ERROR: Can't replace 'Tavrix.AT'");
    if (text != "Flush" && text != "TERM")
      Keep(pendingKills, text, "AR_ATLine() - ATLINEKILL");
    return;
  }
  SettleClaims(text);
  pendingKills.clear();
  ++rewrites;
  RecordOwnStamp();
}

// Lines whose removal is owed (in memory, or in the pending kills file of an earlier run): they
// stand in the AT file still, but their jobs have started or were removed and must not run.
std::set<std::string> OwedRemovals() {
  std::set<std::string> owed(pendingKills.begin(), pendingKills.end());
  std::string bytes;
  if (FileReadFrom(kPendingAtKills, 0, bytes) < 0)
    return owed;
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos)
      end = bytes.size();
    std::string line = bytes.substr(from, end - from);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    owed.insert(line);
    from = end + 1;
  }
  return owed;
}

bool HasStarted(const QueueEntry& e) {
  return e.state == Running || e.state == Ended || e.state == MacroCHK;
}

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (size_t at = line.find_first_not_of(" \t"); at != std::string_view::npos;
       at = line.find_first_not_of(" \t", at)) {
    size_t end = line.find_first_of(" \t", at);
    words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    at = end;
  }
  return words;
}

// Why an AT line cannot be an entry, found before the parser reads it: too long, or a run date
// and time that never come. Empty when the parser is to tell.
std::string LineProblem(const std::string& line) {
  if (line.size() > kAtLineCapacity)
    return "longer than " + std::to_string(kAtLineCapacity) + " characters";
  std::vector<std::string_view> words = Words(line);
  if (words.size() < 3)
    return "no run date and time";
  if (std::string why = RunTimeProblem(words[1], words[2]); !why.empty())
    return why;
  if (words.size() < 6)
    return "words missing: the entered-on date and time and the program";
  return {};
}

// What follows the AT line's four time words: its switches, program and arguments.
std::string ProgramOf(const std::string& line) {
  std::vector<std::string_view> words = Words(line);
  if (words.size() < 6)
    return line;
  return line.substr(static_cast<size_t>(words[5].data() - line.data()));
}

// How many minutes ago the line's run minute was; none for a text the stamp never matches.
std::optional<int64_t> MinutesAgo(const std::string& line) {
  std::vector<std::string_view> words = Words(line);
  if (words.size() < 3)
    return std::nullopt;
  std::optional<int64_t> run = RunMinuteOf(std::string(words[1]) + '\xFA' + std::string(words[2]));
  if (!run)
    return std::nullopt;
  return WallMinuteOf(DosGetDateTime()) - *run;
}

// A file line whose minute passed less than a day ago, read as an entry that runs late: parsed
// with the current minute in place of its own (the parser refuses a passed minute), which is
// put back afterwards. Words of another length (the year 99 against 100) keep the Parts' rule.
QueueEntry* OverdueEntry(const std::string& line, int32_t lineNumber, uint16_t& status)
    TVX_REQUIRES(processLock) {
  std::vector<std::string_view> words = Words(line);
  std::string stamp = MinuteStamp(DosGetDateTime());
  size_t mark = stamp.find('\xFA');
  std::string date = stamp.substr(0, mark), time = stamp.substr(mark + 1);
  if (words.size() < 3 || words[1].size() != date.size() || words[2].size() != time.size())
    return nullptr;
  size_t dateAt = static_cast<size_t>(words[1].data() - line.data());
  size_t timeAt = static_cast<size_t>(words[2].data() - line.data());
  std::string text = line;
  text.replace(dateAt, date.size(), date).replace(timeAt, time.size(), time);
  status = kParseOk;
  QueueEntry* entry = Process_Line(text, lineNumber, kAtLine, status);
  if (!entry)
    return nullptr;
  if (entry->lineText.size() < timeAt + time.size()) {  // not the line as read: never so far
    --EntryCounter(scheduler.atList(), entry->sessionType);
    FreeQueue(entry);
    status = kParseAtPast;
    return nullptr;
  }
  entry->lineText.replace(dateAt, date.size(), words[1]);
  entry->lineText.replace(timeAt, time.size(), words[2]);
  entry->SetAtTime(std::string(words[1]) + '\xFA' + std::string(words[2]));
  return entry;
}

}  // namespace

uint16_t AR_ATLine(AtLineMode mode, const std::string& text) {
  CritSec lock;
  if (mode == kAtFlush && pendingAdds.empty() && journaledAdds == 0 && pendingKills.empty())
    return 1;
  bool isControl = text == "Flush" || text == "TERM";
  if (text == "TERM") {
    SharedFile probe;
    if (!OpenOwnFile(probe, kAtFile, OpenMode::Append)) {
      if (!pendingAdds.empty() && !SaveToPendingFile(pendingAdds, kPendingAtAdds))
        LOG(kLogBoth, "Can't Open 'PATAdd.TVX'");
      journaledAdds = 0;  // they are where the next start looks for them
      if (pendingKills.empty())
        return 1;
      if (!SaveToPendingFile(pendingKills, kPendingAtKills))
        LOG(kLogBoth, "Can't Open 'PATKill.TVX'");
      return 1;
    }
  }
  if (mode == kAtFlush || mode == kAtAddLine)
    Additions(text, isControl);
  if (mode == kAtFlush || mode == kAtRemoveLine)
    Removals(text);
  if (mode != kAtFlush)
    return 0;
  return pendingAdds.empty() && journaledAdds == 0 && pendingKills.empty() ? 1 : 0;
}

int Process_ATLine(std::string& line, int32_t lineNumber) {
  CritSec lock;
  const bool fromPipe = lineNumber == 0;
  uint16_t status = kParseOk;
  std::string problem = LineProblem(line);
  QueueEntry* entry = problem.empty() ? Process_Line(line, lineNumber, kAtLine, status)
                                      : (status = kParseRejected, nullptr);
  if (!entry && status == kParseAtPast && !fromPipe) {
    std::optional<int64_t> ago = MinutesAgo(line);
    if (ago && *ago < kLateRunMinutes)
      entry = OverdueEntry(line, lineNumber, status);
    if (!entry && status == kParseOk)
      status = kParseAtPast;
  }
  if (!entry) {
    if (status == kParseAtPast) {
      if (fromPipe) {
        LOG(kLogBoth, "Rejected AT Queue Entry from PIPE!");
        LOG(kLogBoth, "ERROR: AT Queue DATE/TIME Invalid!");
      } else {
        LOG(kLogBoth, "ERROR: AT Line #%ld DATE/TIME Invalid  %s", static_cast<long>(lineNumber),
            ProgramOf(line).c_str());
        AR_ATLine(kAtRemoveLine, line);
      }
      return kAtPassed;
    }
    if (status == kParseRejected) {
      if (fromPipe) {
        LOG(kLogBoth, "Rejected AT Queue Entry from PIPE!");
        if (problem.rfind("no such", 0) == 0)
          LOG(kLogBoth, "ERROR: AT Queue DATE/TIME Invalid!");
      } else {
        // After the parser's own note, if it gave one.
        LOG(kLogBoth, "ERROR: AT Line #%ld  %s", static_cast<long>(lineNumber),
            problem.empty() ? "not read as an AT line" : problem.c_str());
      }
      return kAtMalformed;
    }
    FatalExit(kFatalMemory, "%s", "Process_ATLine()");
  }
  EntryList& atList = scheduler.atList();
  if (fromPipe && atList.count == kMaxEntries) {
    --EntryCounter(atList, entry->sessionType);
    FreeQueue(entry);
    LOG(kLogBoth, "Rejected AT Queue Entry from PIPE!");
    LOG(kLogBoth, "ERROR: AT Queue Full!");
    return kAtFull;
  }
  if (fromPipe) {
    AR_ATLine(kAtAddLine, entry->lineText);
    // Accepted means on the disk: a line that only memory holds (no room for the AT file nor
    // the pending file) is refused, so the client knows to hand it in again.
    if (!pendingAdds.empty() && pendingAdds.back() == entry->lineText) {
      pendingAdds.pop_back();
      --EntryCounter(atList, entry->sessionType);
      FreeQueue(entry);
      LOG(kLogBoth, "Rejected AT Queue Entry from PIPE!");
      LOG(kLogBoth, "ERROR: AT Queue Entry Not Saved!");
      return kAtMalformed;
    }
  }
  AppendAtEntry(entry);
  if (fromPipe) {
    LOG(kLogBoth, "Accepted AT Queue Entry from PIPE!");
    // Due this minute: started now through the launcher (none registered: the clock starts it).
    if (*entry->atTime() == MinuteStamp(DosGetDateTime())) {
      ClaimAtStarts({entry});
      LaunchEntry(kRunProgram, entry);
      ReleaseFailedClaims({entry});
    }
  }
  PaintCounters();
  return kAtAccepted;
}

void LoadATFile() {
  CritSec lock;
  EntryList& atList = scheduler.atList();
  DropTornLine(kAtFile);
  if (atList.head && ownStamp && FileStampOf(kAtFile) == ownStamp) {
    DropEndedAtEntries();
    return;
  }
  SharedFile file;
  if (!OpenOwnFile(file, kAtFile, OpenMode::Read, Share::DenyWrite)) {
    if (atList.count == 0)
      ClearQueue(kClearAtList);
    return;
  }
  if (atList.head)
    ClearQueue(kClearAtList);
  ++loads;
  ProgramFactsCache programs;  // a program word is looked up on disk once per load
  std::set<std::string> owed = OwedRemovals();
  uint16_t lineNumber = 0;
  std::string whole;
  // Whole lines: the tail of a long one is never a line of its own.
  while (file.ReadLine(whole, SharedFile::kWholeLine)) {
    ++lineNumber;
    std::string line = whole.substr(0, whole.find('\0'));
    if (line.rfind("@ ", 0) != 0 || owed.count(WithoutTrailingBlanks(line)))
      continue;
    if (atList.count == kMaxEntries) {
      LOG(kLogBoth, "NOTE: Too many entries, rest ignored  AT LN: %ld",
          static_cast<long>(lineNumber));
      break;
    }
    Process_ATLine(line, lineNumber);
  }
  file.Close();
  // The removals of passed lines wait for the flush after the load; what it writes is ours.
  RecordOwnStamp();
}

AtRemoval RemoveAtEntries(const std::string& id) {
  CritSec lock;
  EntryList& atList = scheduler.atList();
  std::vector<QueueEntry*> waiting;
  bool started = false;
  for (QueueEntry* e : atList) {
    if (AtEntryId(e->lineText) != id)
      continue;
    if (HasStarted(*e)) {
      started = true;
    } else {
      waiting.push_back(e);
    }
  }
  if (waiting.empty())
    return started ? kAtStarted : kAtNoEntry;
  // Lines still waiting for the AT file go there first, or the removal would miss them and
  // they would arrive after it.
  AR_ATLine(kAtFlush, "Flush");
  std::set<std::string> lines;
  for (QueueEntry* e : waiting)
    lines.insert(e->lineText);
  for (const std::string& line : lines)
    AR_ATLine(kAtRemoveLine, line);
  for (QueueEntry** link = &atList.head; *link;) {
    QueueEntry* e = *link;
    if (std::find(waiting.begin(), waiting.end(), e) == waiting.end()) {
      link = &e->next;
      continue;
    }
    RemoveAtEntry(link);
  }
  LOG(kLogBoth, "Removed AT Queue Entry %s from PIPE!", id.c_str());
  PaintCounters();
  return kAtRemoved;
}

std::vector<QueueEntry*> OverdueAtEntries(int64_t before, int64_t now) {
  CritSec lock;
  std::vector<std::pair<int64_t, QueueEntry*>> found;
  for (QueueEntry* e : scheduler.atList()) {
    if (e->state != Ready || !e->atTime())
      continue;
    std::optional<int64_t> run = RunMinuteOf(*e->atTime());
    if (run && *run < before && now - *run < kLateRunMinutes)
      found.emplace_back(*run, e);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QueueEntry*> due;
  for (const auto& [run, e] : found)
    due.push_back(e);
  return due;
}

void ClaimAtStarts(const std::vector<QueueEntry*>& entries) {
  CritSec lock;
  std::deque<std::string> lines;
  for (const QueueEntry* e : entries)
    if (claimed.insert(e->lineText).second)
      lines.push_back(e->lineText);
  // Without room on the disk the jobs start all the same: a run is worth more than the claim.
  if (!lines.empty())
    AppendWhole(kPendingAtKills, lines);
}

void ReleaseFailedClaims(const std::vector<QueueEntry*>& entries) {
  CritSec lock;
  bool released = false;
  for (const QueueEntry* e : entries)
    if (!HasStarted(*e) && claimed.erase(e->lineText) > 0)
      released = true;
  if (!released)
    return;
  // The claims file again without them: a job that did not start runs at the next chance.
  std::deque<std::string> rest(claimed.begin(), claimed.end());
  FileDelete(kPendingAtKills);
  if (!rest.empty())
    AppendWhole(kPendingAtKills, rest);
}

DeferAtRemovals::DeferAtRemovals() {
  removalsDeferred = true;
}
DeferAtRemovals::~DeferAtRemovals() {
  removalsDeferred = false;
}

size_t PendingAtAdds() {
  return pendingAdds.size() + journaledAdds;
}
size_t AtFileLoads() {
  return loads;
}
size_t AtFileRewrites() {
  return rewrites;
}
size_t PendingAtKills() {
  return pendingKills.size();
}
void ResetAtFile() {
  ownStamp.reset();
  claimed.clear();
  pendingAdds.clear();
  journaledAdds = 0;
  pendingKills.clear();
}
