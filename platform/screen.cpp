#include "platform/screen.h"

#include <algorithm>
#include <array>
#include <thread>

#include "platform/cp437.h"
#include "platform/critsec.h"
#include "platform/screen_internal.h"
#include "platform/terminal.h"
#include "platform/utf8.h"

namespace {

ScreenState state;

bool Inside(int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

bool OwnsPopUp() {
  return state.popupActive && state.popupOwner.load() == std::this_thread::get_id();
}

// The layer the calling thread writes to.
Grid& Target() {
  return OwnsPopUp() ? state.popup : state.base;
}

// The cell of the calling thread's layer, for a write.
Cell& Written(int row, int col) {
  if (!OwnsPopUp())
    return CellAt(state.base, row - 1, col - 1);
  CellAt(state.popupWritten, row - 1, col - 1) = true;
  return CellAt(state.popup, row - 1, col - 1);
}

// The pop-up's cell where its owner wrote one, else the screen's.
const Cell& Seen(int row, int col) {
  bool ownWrite = state.popupActive && CellAt(state.popupWritten, row - 1, col - 1);
  return CellAt(ownWrite ? state.popup : state.base, row - 1, col - 1);
}

// What the calling thread sees at a cell.
const Cell& Visible(int row, int col) {
  return OwnsPopUp() ? Seen(row, col) : CellAt(state.base, row - 1, col - 1);
}

bool WideLeftHalf(const Cell& cell) {
  return cell.cp != 0 && cell.cp != kWideRightHalf && CharCells(cell.cp) == 2;
}

// Blanks the halves of wide characters that a write or a move of columns first..last (1-based)
// has parted: only those cells and their two neighbours can have lost their other half.
void RepairCells(Grid& g, int row, int first, int last) {
  if (row < 1 || row > kScreenRows)
    return;
  int r = row - 1;
  int from = std::max(first - 2, 0), to = std::min(last, kScreenCols - 1);
  for (int c = from; c <= to; ++c) {
    Cell& cell = CellAt(g, r, c);
    bool whole = cell.cp == kWideRightHalf
                     ? c > 0 && WideLeftHalf(CellAt(g, r, c - 1))
                     : !WideLeftHalf(cell) ||
                           (c + 1 < kScreenCols && CellAt(g, r, c + 1).cp == kWideRightHalf);
    if (!whole)
      cell = Cell{' ', cell.attr};
  }
}

}  // namespace

ScreenState& ScreenInternals() {
  return state;
}

void ScreenPut(int row, int col, unsigned char ch, uint8_t attr) {
  CritSec lock;
  if (!Inside(row, col))
    return;
  Written(row, col) = Cell{ch, attr};
  RepairCells(Target(), row, col, col);
}

bool ScreenPutChar(int row, int col, char32_t cp, int cells, uint8_t attr) {
  CritSec lock;
  if (!Inside(row, col) || (cells == 2 && col == kScreenCols))
    return false;
  int byte = Cp437ByteOf(cp);
  if (cells == 1 && byte >= 0) {
    Written(row, col) = Cell{static_cast<unsigned char>(byte), attr};
  } else {
    Written(row, col) = Cell{'?', attr, cp};
    if (cells == 2)
      Written(row, col + 1) = Cell{' ', attr, kWideRightHalf};
  }
  RepairCells(Target(), row, col, col + cells - 1);
  return true;
}

void ScreenFill(int top, int left, int bottom, int right, unsigned char ch, uint8_t attr) {
  CritSec lock;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (Inside(r, c))
        Written(r, c) = Cell{ch, attr};
  for (int r = top; r <= bottom; ++r)
    RepairCells(Target(), r, left, right);
}

void ScreenMoveRect(int top, int left, int bottom, int right, int destTop, int destLeft) {
  CritSec lock;
  // Row by row, in the order that reads each source row before any move writes over it; a
  // row is copied out first, so a move along its own row is safe too.
  bool upwards = destTop <= top;
  std::array<Cell, kScreenCols> row;
  int from = std::max(left, 1), to = std::min(right, kScreenCols);
  for (int i = 0; i <= bottom - top; ++i) {
    int r = upwards ? top + i : bottom - i;
    if (r < 1 || r > kScreenRows)
      continue;
    auto copied = row.begin();
    for (int c = from; c <= to; ++c)
      *copied++ = Visible(r, c);
    int dr = destTop + (r - top);
    auto cell = row.cbegin();
    for (int c = from; c <= to; ++c, ++cell) {
      int dc = destLeft + (c - left);
      if (Inside(dr, dc))
        Written(dr, dc) = *cell;
    }
  }
  for (int r = destTop; r <= destTop + (bottom - top); ++r)
    RepairCells(Target(), r, destLeft, destLeft + (right - left));
}

void ScreenScrollUp(int top, int bottom, uint8_t attr) {
  CritSec lock;
  ScreenMoveRect(top + 1, 1, bottom, kScreenCols, top, 1);
  ScreenFill(bottom, 1, bottom, kScreenCols, ' ', attr);
}

void ScreenSetCursor(int row, int col) {
  CritSec lock;
  if (row < 1)
    row = 1;
  if (row > kScreenRows)
    row = kScreenRows;
  if (col < 1)
    col = 1;
  if (col > kScreenCols + 1)
    col = kScreenCols + 1;
  state.cursor.row = row;
  state.cursor.col = col;
}

void ScreenShowCursor(bool visible) {
  CritSec lock;
  state.cursor.visible = visible;
}

Cursor ScreenGetCursor() {
  CritSec lock;
  return state.cursor;
}

Cell ScreenCell(int row, int col) {
  CritSec lock;
  if (!Inside(row, col))
    return Cell{};
  return Visible(row, col);
}

std::string ScreenRowText(int row, int fromCol, int toCol) {
  CritSec lock;
  std::string text;
  for (int c = fromCol; c <= toCol; ++c)
    text += static_cast<char>(ScreenCell(row, c).ch);
  return text;
}

std::string ScreenRowGlyphs(int row, int fromCol, int toCol) {
  CritSec lock;
  std::string text;
  for (int c = fromCol; c <= toCol; ++c) {
    Cell cell = ScreenCell(row, c);
    if (cell.cp == kWideRightHalf)
      continue;
    if (cell.cp != 0)
      AppendUtf8(text, cell.cp);
    else
      AppendCp437AsUtf8(text, cell.ch);
  }
  return text;
}

void ScreenUpdate() {
  CritSec lock;
  if (!state.popupActive) {
    TerminalRender(state.base, state.cursor);
    return;
  }
  // Kept: the renderer remembers the last grid it was given.
  static Grid shown;
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c)
      CellAt(shown, r - 1, c - 1) = Seen(r, c);
  TerminalRender(shown, state.cursor);
}

void ScreenRepaint() {
  CritSec lock;
  TerminalForget();
  ScreenUpdate();
}

void ScreenReset() {
  CritSec lock;
  for (auto& row : state.base)
    row.fill(Cell{});
  state.popupActive = false;
  state.cursor = Cursor{};
}
