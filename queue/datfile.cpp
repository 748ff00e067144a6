#include "queue/datfile.h"

#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "log/ownfile.h"
#include "log/workfile.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"

int64_t recordedDataTime = 0;

namespace {

bool dataFileLost TVX_GUARDED_BY(processLock) = false;

// Set once a schedule has been read: from then on a data file without entries is an empty
// schedule to wait on, not the end of the program.
bool scheduleRead = false;
bool emptyNoted = false;

AtFileHooks atFile;

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && StartsWithNoCase(a, b.c_str());
}

enum DataLine { kIgnoredLine, kCommentLine, kRemarkLine, kAtEntryLine, kEntryLine };

// A line indented with blanks is of the kind its text is; only a schedule line keeps them.
std::string_view Unindented(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos ? std::string_view() : std::string_view(line).substr(start);
}

DataLine KindOf(const std::string& line) {
  std::string text(Unindented(line));
  if (text.empty() || StartsWithNoCase(text, "LOG:"))
    return kIgnoredLine;
  if (StartsWithNoCase(text, "#$"))
    return kCommentLine;
  if (text[0] == '#')
    return kRemarkLine;
  if (StartsWithNoCase(text, "@ "))
    return kAtEntryLine;
  return kEntryLine;
}

// The text of a "#$" comment line.
std::string CommentText(const std::string& line) {
  std::string text(Unindented(line));
  size_t start = text.find_first_not_of(' ', 2);
  return start == std::string::npos ? std::string() : text.substr(start);
}

void NoteDataFileLost() TVX_REQUIRES(processLock) {
  if (dataFileLost)
    return;
  dataFileLost = true;
  LOG(kLogBoth, "ERROR: Can't read 'Tavrix.DAT'!  Schedule kept.");
}

// The data file's lines, read whole before anything is changed; false when it cannot be read.
bool ReadLines(std::vector<std::string>& lines) {
  SharedFile file;
  if (!OpenOwnFile(file, kDataFile, OpenMode::Read))
    return false;
  std::string line;
  try {
    // Whole lines: the tail of a long one is never a line of its own.
    while (file.ReadLine(line, SharedFile::kWholeLine))
      lines.push_back(line);
  } catch (const std::bad_alloc&) {
    FatalExit(kFatalMemory, "%s", "Process_Line()");
  }
  return true;
}

void ReadDataFile(const std::vector<std::string>& lines) TVX_REQUIRES(processLock) {
  EntryList& queueList = scheduler.queueList();
  ProgramFactsCache cache;
  std::optional<std::string> pendingComment;
  QueueEntry* last = nullptr;
  int32_t lineNumber = 0;
  for (std::string line : lines) {
    ++lineNumber;
    if (size_t nul = line.find('\0'); nul != std::string::npos)
      line.resize(nul);  // a C text
    DataLine kind = KindOf(line);
    if (kind == kIgnoredLine || kind == kRemarkLine)
      continue;
    if (kind == kCommentLine) {
      try {
        pendingComment = CommentText(line);
      } catch (const std::bad_alloc&) {
        FatalExit(kFatalMemory, "%s", "DatFile() - Comment");
      }
      continue;
    }
    if (kind == kAtEntryLine) {
      LOG(kLogBoth, "AT Entry in DATAFile Skipped!");
      continue;
    }
    if (line.size() > SharedFile::kLinePiece) {
      LOG(kLogBoth, "NOTE: Line longer than %zu characters, skipped!  LN: %ld",
          SharedFile::kLinePiece, static_cast<long>(lineNumber));
      continue;
    }
    if (queueList.count == kMaxEntries) {
      LOG(kLogBoth, "NOTE: Too many entries, rest ignored  LN: %ld", static_cast<long>(lineNumber));
      break;
    }
    uint16_t status = kParseOk;
    QueueEntry* entry = Process_Line(line, lineNumber, kScheduleLine, status);
    if (!entry) {
      if (status == kParseRejected)
        continue;
      FatalExit(kFatalMemory, "%s", "Process_Line()");
    }
    entry->queueNo = ++queueList.count;
    entry->SetComment(std::move(pendingComment));
    pendingComment.reset();
    if (last) {
      last->next = entry;
    } else {
      queueList.head = entry;
    }
    last = entry;
  }
  if (QueueListPainters().showReloadedList)
    QueueListPainters().showReloadedList();
  recordedDataTime = FileModTime(kDataFile);
  dataFileLost = false;
  if (!queueList.head && !scheduleRead) {
    LOG(kLogBoth, "-> No Queue Records! <-");
    FatalExit(kFatalMessage, "%s", "No Queue Records!");
  }
  scheduleRead = true;
  // Later the AT entries, the clock and the pipe go on; the file is read again when it changes.
  if (!queueList.head && !emptyNoted)
    LOG(kLogBoth, "NOTE: Schedule Empty!  Waiting for Entries");
  emptyNoted = !queueList.head;
  RenumberQueueList();
}

// The lines of an entry in the file: its entry line, and the comment line that the reader
// attached to it (the last "#$" line above, with no schedule line between).
struct EntryLines {
  long entryLine = -1;
  long commentLine = -1;
};

EntryLines FindEntry(const std::vector<std::string>& lines, const QueueEntry* entry) {
  EntryLines found;
  if (!entry)
    return found;
  long lastComment = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    DataLine kind = KindOf(line);
    if (kind == kCommentLine) {
      lastComment = static_cast<long>(i);
      continue;
    }
    if (kind != kEntryLine)
      continue;
    std::string trimmed = line;
    TrimTrailingBlanks(trimmed);
    if (EqualNoCase(trimmed, entry->lineText)) {
      found.entryLine = static_cast<long>(i);
      if (entry->comment() && lastComment >= 0 &&
          CommentText(lines[static_cast<size_t>(lastComment)]) == *entry->comment())
        found.commentLine = lastComment;
      return found;
    }
    lastComment = -1;
  }
  return found;
}

void AppendEntryLines(std::vector<std::string>& out, const QueueEntry* entry) {
  if (entry->comment())
    out.push_back("#$ " + std::string(*entry->comment()));
  out.push_back(entry->lineText);
}

}  // namespace

bool DataFileLost() {
  return dataFileLost;
}

bool DataFileReadable() {
  CritSec lock;
  SharedFile file;
  if (OpenOwnFile(file, kDataFile, OpenMode::Read))
    return true;
  NoteDataFileLost();
  return false;
}

void ResetDatFile() {
  scheduleRead = false;
  emptyNoted = false;
}

void SetAtFileHooks(const AtFileHooks& hooks) {
  atFile = hooks;
}

void DatFile(DatFileRead which) {
  CritSec lock;
  bool readData = which == kReadBothFiles || which == kReadDataFile;
  std::vector<std::string> lines;
  if (readData && !ReadLines(lines)) {
    // Fatal only without a schedule to keep, as at the start.
    if (!scheduleRead)
      FatalExit(kFatalFile, "%s", kDataFile);
    NoteDataFileLost();
    readData = false;
  }
  if (readData) {
    ClearQueue(kClearQueueList);
    if (QueueListPainters().blankPage)
      QueueListPainters().blankPage();
  }
  // The AT loader clears the AT list itself, or only takes out what ran (atpipe/atfile.h).
  bool atFileExists = atFile.atFileThere && atFile.atFileThere();
  if (readData)
    ReadDataFile(lines);
  if ((which == kReadBothFiles || which == kReadAtFile) && atFileExists && atFile.loadAtFile)
    atFile.loadAtFile();
  if (atFile.atLine)
    atFile.atLine(kAtFlush, "Flush");
  DosSleep(100);
  if (QueueListPainters().paintCounters)
    QueueListPainters().paintCounters();
}

int DatRewrite(int operation, const QueueEntry* entry, const QueueEntry* newEntry) {
  CritSec lock;
  const QueueEntry* selected = scheduler.Selected();
  SharedFile in;
  if (!OpenOwnFile(in, kDataFile, OpenMode::Read))
    return 1;
  SharedFile out;
  const std::string work = OpenWorkFile(out, kDataFile, kDataWorkFile);
  // Whole lines: a line longer than a read piece stays one line.
  std::vector<std::string> lines;
  std::string line;
  while (in.ReadLine(line, SharedFile::kWholeLine))
    lines.push_back(line);

  EntryLines target = FindEntry(lines, operation == kRewriteAdd ? selected : entry);
  // A delete or change whose line is gone from the file (changed outside) has nothing to act
  // on: reported as a failure rather than as done.
  if (operation != kRewriteAdd && target.entryLine < 0) {
    out.Close();
    FileDelete(work);
    return 1;
  }
  std::vector<std::string> result;
  result.reserve(lines.size() + 2);
  for (size_t i = 0; i < lines.size(); ++i) {
    long at = static_cast<long>(i);
    bool isEntry = at == target.entryLine;
    bool isComment = at == target.commentLine;
    if (operation == kRewriteAdd && (isComment || (isEntry && target.commentLine < 0)))
      AppendEntryLines(result, entry);
    if (operation == kRewriteDelete && (isEntry || isComment))
      continue;
    if (operation == kRewriteModify && isComment)
      continue;
    if (operation == kRewriteModify && isEntry) {
      AppendEntryLines(result, newEntry);
      continue;
    }
    result.push_back(lines[i]);
  }
  // An entry whose place is gone from the file (changed outside) is added at its end.
  if (operation == kRewriteAdd && target.entryLine < 0)
    AppendEntryLines(result, entry);

  bool written = true;
  for (const std::string& l : result)
    written = written && out.WriteLine(l);
  // A work file that is not whole on the disk never replaces the data file.
  if (!ReplaceByWorkFile(in, out, written, work, kDataFile)) {
    LOG(kLogBoth, "ERROR: Can't write 'Tavrix.NDA'");
    return 1;
  }
  recordedDataTime = FileModTime(kDataFile);
  return 0;
}
