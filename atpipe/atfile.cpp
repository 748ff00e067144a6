#include "atpipe/atfile.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <new>
#include <set>
#include <vector>

#include "atpipe/atid.h"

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
#include "ui/mainscreen.h"

namespace {

std::deque<std::string> pendingAdds;
std::deque<std::string> pendingKills;
size_t rewrites = 0;
bool removalsDeferred = false;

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

bool Removed(const std::string& line, const std::string& text) {
  if (line.rfind("@ ", 0) != 0)
    return false;
  if (line == text)
    return true;
  for (const std::string& kill : pendingKills)
    if (line == kill)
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
  pendingKills.clear();
  ++rewrites;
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

// A run date and time that the calendar has: the line's numbers are not checked otherwise, and
// a day that never comes would wait in the file for ever.
bool RunTimeExists(const std::string& atTime) {
  int month, day, year, hour, minute;
  char tail;
  if (sscanf(atTime.c_str(), "%d/%d/%d\xFA%d:%d%c", &month, &day, &year, &hour, &minute, &tail) !=
      5)
    return true;  // words the parser took are left to it
  return DateExists(year + 1900, month, day) && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59;
}

}  // namespace

std::string MinuteStamp(const DateTime& when) {
  char stamp[40];
  snprintf(stamp, sizeof stamp, "%02d/%02d/%02d\xFA%02d:%02d", when.month, when.day,
           when.year - 1900, when.hours, when.minutes);
  return stamp;
}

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
  uint16_t status = kParseOk;
  QueueEntry* entry = line.size() > kAtLineCapacity
                          ? (status = kParseRejected, nullptr)
                          : Process_Line(line, lineNumber, kAtLine, status);
  if (!entry) {
    if (status == kParseAtPast) {
      if (lineNumber == 0) {
        LOG(kLogBoth, "Rejected AT Queue Entry from PIPE!");
        LOG(kLogBoth, "ERROR: AT Queue DATE/TIME Invalid!");
      } else {
        LOG(kLogBoth, "ERROR: AT Line #%ld DATE/TIME Invalid", static_cast<long>(lineNumber));
        AR_ATLine(kAtRemoveLine, line);
      }
      return kAtPassed;
    }
    if (status == kParseRejected) {
      if (lineNumber == 0) {
        LOG(kLogBoth, "Rejected AT Queue Entry from PIPE!");
      } else {
        LOG(kLogBoth, "ERROR: AT Line #%ld", static_cast<long>(lineNumber));
      }
      return kAtMalformed;
    }
    FatalExit(kFatalMemory, "%s", "Process_ATLine()");
  }
  if (lineNumber == 0 &&
      (!RunTimeExists(std::string(*entry->atTime())) || atList.count == kMaxEntries)) {
    bool full = atList.count == kMaxEntries;
    --EntryCounter(atList, entry->sessionType);
    FreeQueue(entry);
    LOG(kLogBoth, "Rejected AT Queue Entry from PIPE!");
    LOG(kLogBoth, full ? "ERROR: AT Queue Full!" : "ERROR: AT Queue DATE/TIME Invalid!");
    return kAtMalformed;
  }
  if (lineNumber == 0) {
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
  if (lineNumber == 0) {
    LOG(kLogBoth, "Accepted AT Queue Entry from PIPE!");
    // Due this minute: started now through the launcher (none registered: the clock starts it).
    if (*entry->atTime() == MinuteStamp(DosGetDateTime()))
      LaunchEntry(kRunProgram, entry);
  }
  PaintCounters();
  return kAtAccepted;
}

void LoadATFile() {
  CritSec lock;
  DropTornLine(kAtFile);
  SharedFile file;
  if (!OpenOwnFile(file, kAtFile, OpenMode::Read, Share::DenyWrite)) {
    if (atList.count == 0)
      ClearQueue(kClearAtList);
    return;
  }
  if (atList.head)
    ClearQueue(kClearAtList);
  std::set<std::string> owed = OwedRemovals();
  uint16_t lineNumber = 0;
  std::string piece;
  while (file.ReadLine(piece)) {
    ++lineNumber;
    std::string line = piece.substr(0, piece.find('\0'));
    if (line.rfind("@ ", 0) != 0 || owed.count(line))
      continue;
    if (atList.count == kMaxEntries) {
      LOG(kLogBoth, "NOTE: Too many entries, rest ignored  AT LN: %ld",
          static_cast<long>(lineNumber));
      break;
    }
    Process_ATLine(line, lineNumber);
  }
}

AtRemoval RemoveAtEntries(const std::string& id) {
  CritSec lock;
  std::vector<QueueEntry*> waiting;
  bool started = false;
  for (QueueEntry* e = atList.head; e; e = e->next) {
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

DeferAtRemovals::DeferAtRemovals() {
  removalsDeferred = true;
}
DeferAtRemovals::~DeferAtRemovals() {
  removalsDeferred = false;
}

size_t PendingAtAdds() {
  return pendingAdds.size() + journaledAdds;
}
size_t AtFileRewrites() {
  return rewrites;
}
size_t PendingAtKills() {
  return pendingKills.size();
}
void ResetAtFile() {
  pendingAdds.clear();
  journaledAdds = 0;
  pendingKills.clear();
}
