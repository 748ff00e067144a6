/*
 * Keeps a copy of the log in a LogView, brings it up to date while the user reads, and paints a
 * window of 23 lines from it. Lines are numbered across three parts in a fixed order: the file's
 * complete lines, its unfinished last piece, then the lines not written yet. RefreshLogView fills
 * the parts, LogLineCount and LogLineText hide the seams, and painting, moving and searching use
 * those numbers. ShowLogView refreshes while it waits for a key and again before it acts on one.
 */
#include "ui/logview.h"

#include <algorithm>

#include "common/colorscheme.h"
#include "common/console.h"
#include "common/text.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "ui/fullview.h"
#include "ui/movekeys.h"

namespace {

constexpr size_t kSearchCapacity = 60;
// A long log comes in over a few refreshes; none reads for long.
constexpr int64_t kReadPerRefresh = 4 << 20;
constexpr uint8_t kMatchAttr = 0x70;  // black on grey

// 100 lines give 77, so the last page is full; 23 lines or fewer give 0.
int MaxTop(const LogView& v) {
  return std::max(0, LogLineCount(v) - kLogViewRows);
}

// Lines of a text file, without CR LF or LF; what follows the last line end stays in rest.
void SplitLines(std::string& rest, std::vector<std::string>& lines) {
  // The bytes a CR LF b LF c give the lines a and b and leave c in rest. A CR whose LF has not
  // been read yet stays in rest too, so a CR LF cut by two reads is still removed whole.
  size_t from = 0;
  for (size_t end; (end = rest.find('\n', from)) != std::string::npos; from = end + 1) {
    size_t len = end - from;
    if (len > 0 && rest[end - 1] == '\r')
      --len;
    lines.push_back(rest.substr(from, len));
  }
  rest.erase(0, from);
}

std::vector<std::string> PendingFileLines() {
  std::string bytes;
  if (FileReadFrom(kPendingLogFile, 0, bytes) < 0)
    return {};
  std::vector<std::string> lines;
  SplitLines(bytes, lines);
  if (!bytes.empty())
    lines.push_back(bytes);
  return lines;
}

std::string TitleText(const LogView& v) {
  std::string title = " Tavrix.LOG";
  if (!v.loggingOn)
    title += " (logging is off; /L turns it on)";
  if (!v.fileThere)
    title += ": no such file";
  int n = LogLineCount(v);
  if (n > 0) {
    int last = std::min(n, v.top + kLogViewRows);
    title += "   lines " + std::to_string(v.top + 1) + "-" + std::to_string(last) + " of " +
             std::to_string(n);
  }
  if (v.top == MaxTop(v))
    title += "   following";
  return title;
}

// Reads the search text on the bottom row; false when Esc cancels it.
bool ReadSearchText(std::string& text) {
  text.clear();
  for (;;) {
    PutRowText(25, 1, "/" + text, ViewAttr(colorScheme.mainBright));
    ConGotoXY(2 + static_cast<int>(text.size()), 25);
    ConShowCursor();
    ViewKey k = ReadViewKey();
    ConHideCursor();
    if (k.extended)
      continue;
    if (k.code == 27)
      return false;
    if (k.code == 13)
      return !text.empty();
    if (k.code == 8) {
      if (!text.empty())
        text.pop_back();
    } else if (k.code >= 32 && text.size() < kSearchCapacity) {
      text += static_cast<char>(k.code);
    }
  }
}

}  // namespace

int LogLineCount(const LogView& v) {
  return static_cast<int>(v.written.size() + (v.partial.empty() ? 0 : 1) + v.held.size());
}

std::string LogLineText(const LogView& v, int line) {
  size_t i = static_cast<size_t>(line);
  if (i < v.written.size())
    return v.written[i];
  i -= v.written.size();
  if (!v.partial.empty()) {
    if (i == 0)
      return v.partial;
    --i;
  }
  return i < v.held.size() ? kNotYetWritten + v.held[i] : std::string();
}

void RefreshLogView(LogView& v) {
  CritSec lock;
  // Noted before the parts change: afterwards, new lines would make a view at the end look
  // scrolled up, and it would stop following.
  bool atEnd = v.top == MaxTop(v);
  // One moment under the lock: the file's length and the lines not in it yet agree, as LOG
  // changes both under the lock. The bytes themselves are read without holding anyone up.
  std::string none;
  v.loggingOn = !LogFileName().empty();
  int64_t size = FileReadFrom(kLogFileName, 0, none, 0);
  v.held = PendingFileLines();
  for (std::string& line : HeldLogLines())
    v.held.push_back(std::move(line));
  if (size < v.fileSize) {  // gone, cut or replaced: read it afresh
    v.written.clear();
    v.partial.clear();
    v.fileSize = 0;
  }
  v.fileThere = size >= 0;
  if (size > v.fileSize) {
    std::string bytes;
    {
      WaitOutsideLock unlocked;
      // Reads no further than size, the length noted under the lock. Lines that reach the file
      // during the unlocked read wait for the next refresh; otherwise they could show both here
      // and in held.
      FileReadFrom(kLogFileName, v.fileSize, bytes,
                   static_cast<size_t>(std::min<int64_t>(size - v.fileSize, kReadPerRefresh)));
    }
    // Counts the bytes that came, not those asked for, so a short or limited read goes on at the
    // right place: a 10 MB log comes in as 4, 4 and 2 MB.
    v.fileSize += static_cast<int64_t>(bytes.size());
    v.partial += bytes;
    SplitLines(v.partial, v.written);
  }
  if (atEnd)
    v.top = MaxTop(v);
  v.top = std::min(v.top, MaxTop(v));
}

void PaintLogView(const LogView& v) {
  CritSec lock;
  PutRowText(1, 1, TitleText(v), ViewAttr(colorScheme.mainBright));
  int inFile = static_cast<int>(v.written.size() + (v.partial.empty() ? 0 : 1));
  for (int r = 0; r < kLogViewRows; ++r) {
    int line = v.top + r;
    uint8_t attr = ViewAttr(line >= inFile ? colorScheme.failed : colorScheme.text);
    if (line == v.match)
      attr = kMatchAttr;
    PutRowUserText(2 + r, 1, line < LogLineCount(v) ? LogLineText(v, line) : "", attr);
  }
  std::string bottom = v.message.empty()
                           ? " Up Down PgUp PgDn Home End: move   /: search   n: next   Esc: back"
                           : " " + v.message;
  PutRowText(25, 1, bottom, ViewAttr(colorScheme.mainDim));
}

void MoveLogView(LogView& v, int scan) {
  v.top = MovedTo(scan, v.top, kLogViewRows, MaxTop(v)).value_or(v.top);
}

bool FindInLogView(LogView& v, bool next) {
  if (v.search.empty())
    return false;
  std::string wanted = UpperAscii(v.search);
  // With n the search starts after the latest match even when the view has been scrolled since. It
  // runs to the last line and does not wrap to the start.
  int from = next && v.match >= 0 ? v.match + 1 : v.top;
  for (int line = from; line < LogLineCount(v); ++line) {
    if (UpperAscii(LogLineText(v, line)).find(wanted) == std::string::npos)
      continue;
    v.match = line;
    v.top = std::min(line, MaxTop(v));
    v.message.clear();
    return true;
  }
  v.message = "Not found: " + v.search;
  return false;
}

void ShowLogView() {
  FullScreenView screen;
  if (!screen.IsOpen())
    return;
  LogView view;
  RefreshLogView(view);  // a new view stands at the end
  for (;;) {
    PaintLogView(view);
    ViewKey k = ReadViewKey([&] {
      RefreshLogView(view);
      PaintLogView(view);  // only changed cells reach the terminal
    });
    view.message.clear();
    if (!k.extended && k.code == 27)
      return;
    RefreshLogView(view);
    if (k.extended) {
      MoveLogView(view, k.code);
    } else if (k.code == '/') {
      std::string text;
      if (ReadSearchText(text)) {
        view.search = text;
        FindInLogView(view, false);
      }
    } else if (k.code == 'n') {
      FindInLogView(view, true);
    }
  }
}
