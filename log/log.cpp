#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <new>

#include "common/colorscheme.h"
#include "common/console.h"
#include "common/formatted.h"
#include "common/usertext.h"
#include "log/fatalexit.h"
#include "log/ownfile.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/critsec.h"
#include "platform/files.h"

namespace {

constexpr size_t kLogFileNameCapacity = 23;
constexpr size_t kMirrorKept = 4096;

// Never destroyed: detached threads may log while the process exits.
std::string& logFileName = *new std::string;                      // empty: logging off
std::deque<std::string>& pending = *new std::deque<std::string>;  // lines not written yet
bool writeFailed = false;  // the last append did not fit: told once on the screen
bool mirror = false;
// Mirrored lines not yet written: the lines of one hold of the process lock (a minute's
// starts, a batch of ends) go out in one write when it is let go.
std::string& mirrorHeld = *new std::string;

void FlushMirror() {
  if (mirrorHeld.empty())
    return;
  fwrite(mirrorHeld.data(), 1, mirrorHeld.size(), stderr);
  fflush(stderr);
  // A busy minute's lines need much room once a minute: not kept in between.
  if (mirrorHeld.capacity() > kMirrorKept)
    std::string().swap(mirrorHeld);
  mirrorHeld.clear();
}

// As UTF-8, for a journal: a byte that is no UTF-8 (the comment mark 0xFE, a code page 437
// name) becomes its code page 437 character, as tvxctl log shows it.
void MirrorLine(const std::string& line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == '\n')
    --end;
  try {
    mirrorHeld.append(Utf8OrCp437(line.substr(0, end), false)).append(1, '\n');
  } catch (const std::bad_alloc&) {
    FlushMirror();
    fwrite(line.data(), 1, end, stderr);
    fputc('\n', stderr);
  }
}

void ShowInMessageArea(const DateTime& when, const std::string& text) {
  ConsoleMark mark = ConNote();
  ConMoveText(33, 6, 78, 11, 33, 5);
  ConTextColor(colorScheme.logBright);
  ConGotoXY(33, 11);
  ConPrintf("%46s", "");
  ConGotoXY(33, 11);
  ConPrintf("%02d:%02d ", when.hours, when.minutes);
  // 40 columns; the user's data in a message (a program, a comment) may hold UTF-8 characters.
  ConPutsUser(text.substr(0, UserTextFit(text, 40)));
  ConRestore(mark);
}

// A text file line: every line feed inside the text is a line end too.
bool WriteTextLine(SharedFile& file, const std::string& line) {
  std::string out;
  for (char c : line) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return file.WriteLine(out);
}

// Appends the held lines and the new one, all or nothing: what does not fit (a full disk) is
// cut off again, so the file never ends in part of a line and nothing is written twice.
bool AppendHeldAnd(const std::string& line, const DateTime& when) {
  SharedFile file;
  // Told on the screen only: the log cannot take a line about itself.
  if (!OpenOwnFile(file, logFileName, OpenMode::Append, Share::Exclusive, kLogScreen))
    return false;
  int64_t before = file.Size();
  bool written = before >= 0;
  for (const std::string& held : pending)
    written = written && WriteTextLine(file, held);
  written = written && WriteTextLine(file, line) && file.Flush();
  if (written) {
    pending.clear();
    writeFailed = false;
    return true;
  }
  if (before >= 0)
    file.TruncateTo(before);
  if (!writeFailed) {  // once, until a line gets through again
    writeFailed = true;
    ShowInMessageArea(when, "ERROR: Can't write '" + logFileName + "'");
  }
  return false;
}

}  // namespace

std::string LogFileLine(const DateTime& when, const std::string& text) {
  char prefix[32];
  int n = snprintf(prefix, sizeof prefix, "%02d/%02d/%02d %02d:%02d ", when.month, when.day,
                   when.year - 1900, when.hours, when.minutes);
  std::string line;
  line.reserve(static_cast<size_t>(n) + text.size());
  return line.append(prefix, static_cast<size_t>(n)).append(text);
}

int LOG(LogKind kind, const char* format, ...) {
  CritSec lock;
  DateTime when = DosGetDateTime();
  va_list args;
  va_start(args, format);
  std::string text = FormattedList(format, args);
  va_end(args);

  if (kind == kLogSetFileName) {
    logFileName = text.substr(0, kLogFileNameCapacity);
    return 0;
  }
  if (kind == kLogScreen || kind == kLogBoth)
    ShowInMessageArea(when, text);
  if (kind == kLogScreen)
    return 0;
  std::string line = LogFileLine(when, text);
  if (mirror)
    MirrorLine(line);
  if (logFileName.empty())
    return 0;

  bool shutdown = line.find(kShutdownMark) != std::string::npos;
  if (shutdown) {
    SharedFile probe;
    if (!OpenOwnFile(probe, logFileName, OpenMode::Append, Share::Exclusive, kLogScreen))
      logFileName = kPendingLogFile;
  }
  bool written = AppendHeldAnd(line, when);
  // At the end, what the log file cannot take goes to the pending log file for the next start.
  if (!written && shutdown && logFileName != kPendingLogFile) {
    logFileName = kPendingLogFile;
    written = AppendHeldAnd(line, when);
  }
  if (written)
    return 0;
  try {
    pending.push_back(std::move(line));
  } catch (const std::bad_alloc&) {
    FatalExit(2, "LOG() - StandBy");
  }
  return 1;
}

void LogMirrorToStandardError(bool on) {
  CritSec lock;
  static const bool hooked = (DosSetReleaseHook(FlushMirror), true);
  (void)hooked;
  FlushMirror();
  mirror = on;
}

void FlushLogMirror() {
  CritSec lock;
  FlushMirror();
}

const std::string& LogFileName() {
  return logFileName;
}
size_t PendingLogLines() {
  CritSec lock;
  return pending.size();
}

std::vector<std::string> HeldLogLines() {
  CritSec lock;
  return std::vector<std::string>(pending.begin(), pending.end());
}

void ResetLog() {
  CritSec lock;
  logFileName.clear();
  pending.clear();
  writeFailed = false;
  mirror = false;
}
