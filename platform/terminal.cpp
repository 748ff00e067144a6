/*
 * Draws two kinds of content on one terminal, the fixed screen grid and a session's cells, sending
 * only what differs from the copies kept of the last output. TerminalAttach (or a capture sink)
 * must come first, since renders do nothing while detached; cellsShown then decides whether
 * TerminalRender may send. Before drawing, both renderers test the size last read and fall back to
 * a shared size note, which voids those copies. All output passes through WriteAll. On the way out
 * TerminalLeave has to run before TerminalRestore, because it too needs the terminal attached.
 */
#include "platform/terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace {

struct termios savedModes;
std::atomic<bool> attached{false};
bool utf8 = true;  // false: ASCII stand-ins
// Holds what the terminal shows of the grid, and means nothing while shownValid is false.
Grid shown;
bool shownValid = false;
bool sizeNoteShown = false;
const Grid* lastGrid = nullptr;  // what the last render was given: the screen or its pop-up
Cursor shownCursor{-1, -1, true};
std::string* capture = nullptr;  // tests: the bytes go here instead of the terminal
std::atomic<bool> cellsShown{false};
std::vector<TermCell> shownCells;
TermCursor shownCellCursor{-1, -1, true};
TerminalSize captureSize{kScreenCols, kScreenRows};
std::atomic<int> termCols{0}, termRows{0};  // 0: not known
std::atomic<int> mouseShown{0};             // the mouse tracking mode the terminal is in; 0 off
std::atomic<bool> pasteShown{false};        // bracketed paste

// Every tracking mode and the encoding off, whichever was on.
constexpr char kMouseOff[] = "\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1006l";
constexpr char kPasteOff[] = "\x1b[?2004l";

void WriteAll(const char* data, size_t size) {
  if (capture) {
    capture->append(data, size);
    return;
  }
  // One write may take only part: of 100 bytes with 60 taken, the loop goes on with the other 40.
  // An interrupted call is tried again; any other error drops the rest.
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// PC colour numbers in the order of the terminal's eight base colours.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Row and column count from 1 here, so callers with grid indexes add 1.
std::string MoveTo(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// A cp of 0 means that the cell holds a code page 437 byte in ch; otherwise cp is the character
// and ch is not looked at.
void AppendCell(std::string& out, const Cell& cell) {
  if (cell.cp == 0) {
    if (utf8)
      AppendCp437AsUtf8(out, cell.ch);
    else
      out += Cp437Ascii(cell.ch);
  } else if (utf8) {
    AppendUtf8(out, cell.cp);
  } else {
    out += '?';  // each half of a wide character too: one byte a cell
  }
}

// In place of the screen while it does not fit: what is needed and what there is, centred.
void ShowSizeNote() {
  // The note is drawn once. After a resize its numbers change only when TerminalForget has cleared
  // this flag.
  if (sizeNoteShown)
    return;
  TerminalSize size = TerminalGetSize();
  std::string lines[2] = {
      "Tavrix needs a terminal of " + std::to_string(kScreenCols) + " x " +
          std::to_string(kScreenRows) + ".",
      "This one is " + std::to_string(size.cols) + " x " + std::to_string(size.rows) + ".",
  };
  std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  // On 60 x 20 the note starts at row (20 - 2) / 2 + 1 = 10, and its 20-character second line at
  // column (60 - 20) / 2 + 1 = 21. With a single row, top is 1 and the loop leaves the second line
  // out.
  int top = std::max(1, (size.rows - 2) / 2 + 1);
  for (int i = 0; i < 2 && top + i <= size.rows; ++i) {
    // One column short of the edge, so that the terminal never scrolls.
    std::string text = lines[i].substr(0, static_cast<size_t>(std::max(size.cols - 1, 0)));
    int col = (size.cols - static_cast<int>(text.size())) / 2 + 1;
    out += MoveTo(top + i, col) + text;
  }
  WriteAll(out.data(), out.size());
  sizeNoteShown = true;
  // The note wiped the grid's cells, so the copy no longer holds. The cursor is recorded as
  // hidden, as the note left it, so that a later render shows it again.
  shownValid = false;
  shownCursor = Cursor{-1, -1, false};
}

}  // namespace

std::string AttributeSequence(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string seq = "\x1b[0;";
  // For 0x1E the text colour is 14, giving 90 + 3 = 93, and the background 1, giving 40 + 4 = 44:
  // "0;93;44". The leading 0 ends a blink left by the cell before.
  seq += std::to_string((fg >= 8 ? 90 : 30) + kAnsiOfPc[fg & 7]);
  seq += ';';
  seq += std::to_string(40 + kAnsiOfPc[bg]);
  if (attr & 0x80)
    seq += ";5";
  seq += 'm';
  return seq;
}

bool LocaleIsUtf8() {
  auto isUtf8 = [](const char* name) {
    std::string upper;
    for (const char* p = name; *p; ++p)
      if (*p != '-')
        upper += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 32 : *p);
    return upper.find("UTF8") != std::string::npos;
  };
  // Asked without changing the process's own locale, which stays "C" for every other use.
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr)) {
    bool yes = isUtf8(nl_langinfo_l(CODESET, loc));
    freelocale(loc);
    return yes;
  }
  // A locale that is named but not installed: its name tells the terminal's character set.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    // The first variable that is not empty decides alone, even when a later one names UTF-8.
    const char* value = getenv(var);
    if (value && *value)
      return isUtf8(value);
  }
  return false;
}

void TerminalReadSize() {
  TerminalSize size{0, 0};
  struct winsize ws {};
  // If the terminal tells no size, 0 x 0 is stored, which TerminalLargeEnough takes as unknown and
  // lets pass.
  if (capture) {
    size = captureSize;
  } else if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    size = TerminalSize{ws.ws_col, ws.ws_row};
  }
  termCols = size.cols;
  termRows = size.rows;
}

TerminalSize TerminalGetSize() {
  return TerminalSize{termCols, termRows};
}

bool TerminalLargeEnough() {
  if (!attached)
    return true;
  int cols = termCols, rows = termRows;
  if (cols == 0 || rows == 0)
    return true;
  return cols >= kScreenCols && rows >= kScreenRows;
}

bool TerminalAttach() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return false;
  if (tcgetattr(STDIN_FILENO, &savedModes) != 0)
    return false;
  struct termios raw = savedModes;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0)
    return false;
  utf8 = LocaleIsUtf8();
  TerminalReadSize();
  // Set only after savedModes is filled and raw mode is on, since TerminalRestore acts on this
  // flag and writes savedModes back.
  attached = true;
  shownValid = false;
  sizeNoteShown = false;
  static const char kStart[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  WriteAll(kStart, sizeof kStart - 1);
  return true;
}

bool TerminalAttached() {
  return attached;
}

void TerminalCapture(std::string* sink, bool asUtf8) {
  capture = sink;
  utf8 = asUtf8;
  // Must precede TerminalReadSize, which copies this size while a sink is set.
  captureSize = TerminalSize{kScreenCols, kScreenRows};
  TerminalReadSize();
  attached = sink != nullptr;
  mouseShown = 0;
  pasteShown = false;
  shownValid = false;
  sizeNoteShown = false;
  shownCursor = Cursor{-1, -1, true};
}

void TerminalCaptureSize(int cols, int rows) {
  // Takes effect at the next TerminalReadSize, as a real resize does.
  captureSize = TerminalSize{cols, rows};
}

void TerminalRender(const Grid& grid, const Cursor& cursor) {
  if (!attached)
    return;
  // Keeps the address, not a copy, so the grid must still exist when TerminalLeave runs. It is
  // stored before the early returns because TerminalLeave needs it exactly when the grid could not
  // be drawn.
  lastGrid = &grid;
  if (cellsShown)
    return;
  if (!TerminalLargeEnough()) {
    ShowSizeNote();
    return;
  }
  std::string out;
  if (sizeNoteShown) {
    out = "\x1b[0m\x1b[H\x1b[2J";
    sizeNoteShown = false;
  }
  // Values that match no cell, so the first one sent gets both a position and its attributes.
  int lastAttr = -1, atRow = -1, atCol = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      const Cell& cell = CellAt(grid, r, c);
      // The right half of a wide character goes out with its left half.
      if (utf8 && cell.cp == kWideRightHalf)
        continue;
      bool wide = utf8 && c + 1 < kScreenCols && CellAt(grid, r, c + 1).cp == kWideRightHalf;
      if (shownValid && CellAt(shown, r, c) == cell &&
          (!wide || CellAt(shown, r, c + 1) == CellAt(grid, r, c + 1)))
        continue;
      // The last cell of the last row is never written, so the terminal never scrolls.
      bool last = r == kScreenRows - 1 && c + (wide ? 1 : 0) == kScreenCols - 1;
      if (last && !wide)
        continue;
      // Neighbouring changed cells need no move, as writing one leaves the terminal's cursor on
      // the next.
      if (r != atRow || c != atCol)
        out += MoveTo(r + 1, c + 1);
      if (cell.attr != lastAttr) {
        out += AttributeSequence(cell.attr);
        lastAttr = cell.attr;
      }
      if (last) {
        out += '?';  // a wide character would reach the last cell: its stand-in
        // Recorded as shown although it is not written; otherwise the pair would differ and be
        // sent at every render.
        CellAt(shown, r, c + 1) = CellAt(grid, r, c + 1);
        wide = false;
      } else {
        AppendCell(out, cell);
      }
      CellAt(shown, r, c) = cell;
      if (wide)
        CellAt(shown, r, c + 1) = CellAt(grid, r, c + 1);
      atRow = r;
      atCol = c + (wide ? 2 : 1);
    }
  }
  shownValid = true;
  bool moved = !out.empty();
  // Any cell output has moved the terminal's cursor, so it is placed again even if its own
  // position is unchanged.
  if (moved || cursor.row != shownCursor.row || cursor.col != shownCursor.col) {
    int col = cursor.col > kScreenCols ? kScreenCols : cursor.col;
    out += MoveTo(cursor.row, col);
  }
  if (cursor.visible != shownCursor.visible)
    out += cursor.visible ? "\x1b[?25h" : "\x1b[?25l";
  shownCursor = cursor;
  if (!out.empty())
    WriteAll(out.data(), out.size());
}

void TerminalForget() {
  if (!attached)
    return;
  shownValid = false;
  shownCells.clear();
  shownCellCursor = TermCursor{-1, -1, true};
  sizeNoteShown = false;
  shownCursor = Cursor{-1, -1, true};
  static const char kClear[] = "\x1b[0m\x1b[H\x1b[2J";
  WriteAll(kClear, sizeof kClear - 1);
}

void TerminalRenderCells(const std::vector<TermCell>& cells,
                         int rows,
                         int cols,
                         const TermCursor& cursor) {
  if (!attached)
    return;
  // The first call after the grid showed clears the terminal, so no grid cells remain between the
  // session's.
  if (!cellsShown.exchange(true))
    TerminalForget();
  if (!TerminalLargeEnough()) {
    ShowSizeNote();
    shownCells.clear();
    return;
  }
  std::string out;
  if (sizeNoteShown) {
    out = "\x1b[0m\x1b[H\x1b[2J";
    sizeNoteShown = false;
    shownCells.clear();
  }
  out += DrawCells(cells, rows, cols, &shownCells, !utf8, true);
  if (!out.empty() || cursor.row != shownCellCursor.row || cursor.col != shownCellCursor.col ||
      cursor.visible != shownCellCursor.visible)
    out += CursorSequence(cursor);
  shownCellCursor = cursor;
  if (!out.empty())
    WriteAll(out.data(), out.size());
}

void TerminalEndCells() {
  TerminalSetInputModes(0, false);
  if (!cellsShown.exchange(false))
    return;
  TerminalForget();
}

void TerminalSetInputModes(int tracking, bool bracketedPaste) {
  if (!attached)
    return;
  if (tracking != 1000 && tracking != 1002 && tracking != 1003)
    tracking = 0;
  std::string out;
  // A change first turns every mode off: from 1000 to 1003 sends kMouseOff, then 1003 and 1006 on.
  if (tracking != mouseShown) {
    out = kMouseOff;
    // Reports in the SGR form, which every column and both press and release can be read from.
    if (tracking)
      out += "\x1b[?" + std::to_string(tracking) + "h\x1b[?1006h";
    mouseShown = tracking;
  }
  if (bracketedPaste != pasteShown) {
    out += bracketedPaste ? "\x1b[?2004h" : kPasteOff;
    pasteShown = bracketedPaste;
  }
  if (!out.empty())
    WriteAll(out.data(), out.size());
}

bool TerminalShowsCells() {
  return cellsShown;
}

void TerminalLeave() {
  if (!attached || !sizeNoteShown || !lastGrid)
    return;
  const Grid& grid = *lastGrid;
  std::size_t rowsUsed = 0;  // up to the last row with something on it
  for (std::size_t r = 0; r < grid.size(); ++r)
    for (const Cell& cell : grid[r])
      if (cell.ch != ' ' || cell.cp != 0)
        rowsUsed = r + 1;
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  for (std::size_t r = 0; r < rowsUsed; ++r) {
    std::string line;
    for (const Cell& cell : grid[r])
      if (!utf8 || cell.cp != kWideRightHalf)
        AppendCell(line, cell);
    // For a line of blanks the search gives npos, and npos + 1 wraps to 0, so the whole line goes.
    line.erase(line.find_last_not_of(' ') + 1);
    // Raw mode has output processing off, so the carriage return must be sent too.
    out += line + "\r\n";
  }
  WriteAll(out.data(), out.size());
  sizeNoteShown = false;
}

void TerminalRestore() {
  // The exchange lets one call through; later ones find the terminal detached and return.
  if (!attached.exchange(false))
    return;
  if (mouseShown.exchange(0) != 0)
    WriteAll(kMouseOff, sizeof kMouseOff - 1);
  if (pasteShown.exchange(false))
    WriteAll(kPasteOff, sizeof kPasteOff - 1);
  // Turns auto-wrap on again, which drawing the last cell of a session's screen switches off.
  static const char kEnd[] = "\x1b[0m\x1b[?7h\x1b[?25h";
  WriteAll(kEnd, sizeof kEnd - 1);
  // Comes after the modes are off and discards unread input, so that leftover mouse reports do not
  // reach the next program.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
}
