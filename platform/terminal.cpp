#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/cp437.h"

namespace {

struct termios savedModes;
std::atomic<bool> attached{false};
Grid shown;
bool shownValid = false;
Cursor shownCursor{-1, -1, true};
std::string* capture = nullptr;  // tests: the bytes go here instead of the terminal
std::atomic<bool> cellsShown{false};
std::vector<TermCell> shownCells;
TermCursor shownCellCursor{-1, -1, true};

void WriteAll(const char* data, size_t size) {
  if (capture) {
    capture->append(data, size);
    return;
  }
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// PC colour numbers in the order of the terminal's eight base colours.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string AttributeSequence(uint8_t attr) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  std::string seq = "\x1b[0;";
  seq += std::to_string((fg >= 8 ? 90 : 30) + kAnsiOfPc[fg & 7]);
  seq += ';';
  seq += std::to_string(40 + kAnsiOfPc[bg]);
  if (attr & 0x80) seq += ";5";
  seq += 'm';
  return seq;
}

bool TerminalAttach() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  if (tcgetattr(STDIN_FILENO, &savedModes) != 0) return false;
  struct termios raw = savedModes;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return false;
  attached = true;
  shownValid = false;
  static const char kStart[] = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
  WriteAll(kStart, sizeof kStart - 1);
  return true;
}

bool TerminalAttached() { return attached; }

void TerminalCapture(std::string* sink) {
  capture = sink;
  attached = sink != nullptr;
  shownValid = false;
  shownCursor = Cursor{-1, -1, true};
}

void TerminalRender(const Grid& grid, const Cursor& cursor) {
  if (!attached || cellsShown) return;
  std::string out;
  int lastAttr = -1, atRow = -1, atCol = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < kScreenCols; ++c) {
      const Cell& cell = grid[r][c];
      if (shownValid && shown[r][c].ch == cell.ch && shown[r][c].attr == cell.attr) continue;
      // The last cell of the last row is never written, so the terminal never scrolls.
      if (r == kScreenRows - 1 && c == kScreenCols - 1) continue;
      if (r != atRow || c != atCol) {
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      }
      if (cell.attr != lastAttr) {
        out += AttributeSequence(cell.attr);
        lastAttr = cell.attr;
      }
      AppendCp437AsUtf8(out, cell.ch);
      shown[r][c] = cell;
      atRow = r;
      atCol = c + 1;
    }
  }
  shownValid = true;
  bool moved = !out.empty();
  if (moved || cursor.row != shownCursor.row || cursor.col != shownCursor.col) {
    int col = cursor.col > kScreenCols ? kScreenCols : cursor.col;
    out += "\x1b[" + std::to_string(cursor.row) + ";" + std::to_string(col) + "H";
  }
  if (cursor.visible != shownCursor.visible) out += cursor.visible ? "\x1b[?25h" : "\x1b[?25l";
  shownCursor = cursor;
  if (!out.empty()) WriteAll(out.data(), out.size());
}

void TerminalForget() {
  if (!attached) return;
  shownValid = false;
  shownCells.clear();
  shownCellCursor = TermCursor{-1, -1, true};
  shownCursor = Cursor{-1, -1, true};
  static const char kClear[] = "\x1b[0m\x1b[H\x1b[2J";
  WriteAll(kClear, sizeof kClear - 1);
}

void TerminalRenderCells(const std::vector<TermCell>& cells, int rows, int cols,
                         const TermCursor& cursor) {
  if (!attached) return;
  if (!cellsShown.exchange(true)) TerminalForget();
  std::string out = DrawCells(cells, rows, cols, &shownCells);
  if (!out.empty() || cursor.row != shownCellCursor.row || cursor.col != shownCellCursor.col ||
      cursor.visible != shownCellCursor.visible)
    out += CursorSequence(cursor);
  shownCellCursor = cursor;
  if (!out.empty()) WriteAll(out.data(), out.size());
}

void TerminalEndCells() {
  if (!cellsShown.exchange(false)) return;
  TerminalForget();
}

bool TerminalShowsCells() { return cellsShown; }

void TerminalRestore() {
  if (!attached.exchange(false)) return;
  static const char kEnd[] = "\x1b[0m\x1b[?25h";
  WriteAll(kEnd, sizeof kEnd - 1);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
}
