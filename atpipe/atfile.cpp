#include "atpipe/atfile.h"

#include <cstdio>
#include <deque>
#include <new>
#include <vector>

#include "app/fatal.h"
#include "engine/launcher.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/parser.h"
#include "queue/queue.h"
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

// Writes the list to a pending file; false (list kept) when it cannot be opened or written
// whole, and then no part of a line is left in it for the next start to replay.
bool SaveToPendingFile(std::deque<std::string>& list, const char* name) {
  SharedFile file;
  if (!file.Open(name, OpenMode::Append)) return false;
  int64_t before = file.Size();
  bool written = before >= 0;
  for (const std::string& line : list) written = written && file.WriteLine(line);
  if (written && file.Sync()) {
    list.clear();
    return true;
  }
  if (before >= 0) file.TruncateTo(before);
  return false;
}

void Additions(const std::string& text, bool isControl) {
  if (!isControl) Keep(pendingAdds, text, "AR_ATLine() - ATLINEADD");
  SharedFile file;
  if (!file.Open(kAtFile, OpenMode::Append)) return;
  // Lines leave the pending list only once all of them are on the disk; a failed append is
  // cut off again, so a later flush cannot write a line twice.
  int64_t before = file.Size();
  bool written = before >= 0;
  for (const std::string& add : pendingAdds) written = written && file.WriteLine(add);
  if (written && file.Sync()) {
    pendingAdds.clear();
  } else {
    if (before >= 0) file.TruncateTo(before);
    LOG(1, "ERROR: Can't write 'Tavrix.AT'");
  }
}

bool Removed(const std::string& line, const std::string& text) {
  if (line.rfind("@ ", 0) != 0) return false;
  if (line == text) return true;
  for (const std::string& kill : pendingKills)
    if (line == kill) return true;
  return false;
}

void Removals(const std::string& text) {
  SharedFile in;
  if ((removalsDeferred && text != "Flush") || !in.Open(kAtFile, OpenMode::Read)) {
    if (text != "Flush") Keep(pendingKills, text, "AR_ATLine() - ATLINEKILL");
    return;
  }
  SharedFile out;
  if (!out.Open(kAtWorkFile, OpenMode::Write)) {
    LOG(1, "Can't create 'Tavrix.NAT'");
    FatalExit(kFatalFile, "%s", "Can't create 'Tavrix.NAT'");
  }
  std::string line;
  bool written = true;
  while (in.ReadLine(line, SharedFile::kWholeLine))
    if (!Removed(line, text)) written = written && out.WriteLine(line);
  written = written && out.Sync();
  in.Close();
  out.Close();
  // Kills stay pending until a whole work file has replaced the AT file.
  if (!written || !FileReplace(kAtWorkFile, kAtFile)) {
    FileDelete(kAtWorkFile);
    LOG(1, "ERROR: Can't replace 'Tavrix.AT'");
    if (text != "Flush" && text != "TERM") Keep(pendingKills, text, "AR_ATLine() - ATLINEKILL");
    return;
  }
  pendingKills.clear();
  ++rewrites;
}

}  // namespace

std::string MinuteStamp(const DateTime& when) {
  char stamp[40];
  snprintf(stamp, sizeof stamp, "%02d/%02d/%02d\xFA%02d:%02d", when.month, when.day,
           when.year - 1900, when.hours, when.minutes);
  return stamp;
}

uint16_t AR_ATLine(int mode, const std::string& text) {
  CritSec lock;
  if (mode == 0 && pendingAdds.empty() && pendingKills.empty()) return 1;
  bool isControl = text == "Flush" || text == "TERM";
  if (text == "TERM") {
    SharedFile probe;
    if (!probe.Open(kAtFile, OpenMode::Append)) {
      if (!pendingAdds.empty() && !SaveToPendingFile(pendingAdds, kPendingAtAdds))
        LOG(1, "Can't Open 'PATAdd.TVX'");
      if (pendingKills.empty()) return 1;
      if (!SaveToPendingFile(pendingKills, kPendingAtKills)) LOG(1, "Can't Open 'PATKill.TVX'");
      return 1;
    }
  }
  if (mode == 0 || mode == 1) Additions(text, isControl);
  if (mode == 0 || mode == 2) Removals(text);
  if (mode != 0) return 0;
  return pendingAdds.empty() && pendingKills.empty() ? 1 : 0;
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
        LOG(1, "Rejected AT Queue Entry from PIPE!");
        LOG(1, "ERROR: AT Queue DATE/TIME Invalid!");
      } else {
        LOG(1, "ERROR: AT Line #%ld DATE/TIME Invalid", static_cast<long>(lineNumber));
        AR_ATLine(2, line);
      }
      return kAtPassed;
    }
    if (status == kParseRejected) {
      if (lineNumber == 0) {
        LOG(1, "Rejected AT Queue Entry from PIPE!");
      } else {
        LOG(1, "ERROR: AT Line #%ld", static_cast<long>(lineNumber));
      }
      return kAtMalformed;
    }
    FatalExit(kFatalMemory, "%s", "Process_ATLine()");
  }
  AppendAtEntry(entry);
  if (lineNumber == 0) {
    AR_ATLine(1, entry->lineText);
    LOG(1, "Accepted AT Queue Entry from PIPE!");
    if (*entry->atTime == MinuteStamp(DosGetDateTime())) RunQueue(0, entry);
  }
  PaintCounters();
  return kAtAccepted;
}

void LoadATFile() {
  CritSec lock;
  SharedFile file;
  if (!file.Open(kAtFile, OpenMode::Read, Share::DenyWrite)) {
    if (atList.count == 0) ClearQueue(2);
    return;
  }
  if (atList.head) ClearQueue(2);
  uint16_t lineNumber = 0;
  std::string piece;
  while (file.ReadLine(piece)) {
    ++lineNumber;
    std::string line = piece.substr(0, piece.find('\0'));
    if (line.rfind("@ ", 0) == 0) Process_ATLine(line, lineNumber);
  }
}

DeferAtRemovals::DeferAtRemovals() { removalsDeferred = true; }
DeferAtRemovals::~DeferAtRemovals() { removalsDeferred = false; }

size_t PendingAtAdds() { return pendingAdds.size(); }
size_t AtFileRewrites() { return rewrites; }
size_t PendingAtKills() { return pendingKills.size(); }
void ResetAtFile() {
  pendingAdds.clear();
  pendingKills.clear();
}
