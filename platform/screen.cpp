#include "platform/screen.h"

#include <array>
#include <thread>

#include "platform/critsec.h"
#include "platform/screen_internal.h"
#include "platform/terminal.h"

namespace {

ScreenState state;

bool Inside(int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols;
}

bool OwnsPopUp() {
  return state.popupActive && state.popupOwner.load() == std::this_thread::get_id();
}

// The cell of the calling thread's layer, for a write.
Cell& Written(int row, int col) {
  if (!OwnsPopUp()) return state.base[row - 1][col - 1];
  state.popupWritten[row - 1][col - 1] = true;
  return state.popup[row - 1][col - 1];
}

// The pop-up's cell where its owner wrote one, else the screen's.
const Cell& Seen(int row, int col) {
  bool ownWrite = state.popupActive && state.popupWritten[row - 1][col - 1];
  return ownWrite ? state.popup[row - 1][col - 1] : state.base[row - 1][col - 1];
}

// What the calling thread sees at a cell.
const Cell& Visible(int row, int col) {
  return OwnsPopUp() ? Seen(row, col) : state.base[row - 1][col - 1];
}

}  // namespace

ScreenState& ScreenInternals() { return state; }

void ScreenPut(int row, int col, unsigned char ch, uint8_t attr) {
  CritSec lock;
  if (Inside(row, col)) Written(row, col) = Cell{ch, attr};
}

void ScreenFill(int top, int left, int bottom, int right, unsigned char ch, uint8_t attr) {
  CritSec lock;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (Inside(r, c)) Written(r, c) = Cell{ch, attr};
}

void ScreenMoveRect(int top, int left, int bottom, int right, int destTop, int destLeft) {
  CritSec lock;
  Grid copy{};
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) copy[r - 1][c - 1] = Visible(r, c);
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      int dr = destTop + (r - top), dc = destLeft + (c - left);
      if (Inside(r, c) && Inside(dr, dc)) Written(dr, dc) = copy[r - 1][c - 1];
    }
}

void ScreenScrollUp(int top, int bottom, uint8_t attr) {
  CritSec lock;
  ScreenMoveRect(top + 1, 1, bottom, kScreenCols, top, 1);
  ScreenFill(bottom, 1, bottom, kScreenCols, ' ', attr);
}

void ScreenSetCursor(int row, int col) {
  CritSec lock;
  if (row < 1) row = 1;
  if (row > kScreenRows) row = kScreenRows;
  if (col < 1) col = 1;
  if (col > kScreenCols + 1) col = kScreenCols + 1;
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
  if (!Inside(row, col)) return Cell{};
  return Visible(row, col);
}

std::string ScreenRowText(int row, int fromCol, int toCol) {
  CritSec lock;
  std::string text;
  for (int c = fromCol; c <= toCol; ++c) text += static_cast<char>(ScreenCell(row, c).ch);
  return text;
}

void ScreenUpdate() {
  CritSec lock;
  if (!state.popupActive) {
    TerminalRender(state.base, state.cursor);
    return;
  }
  Grid shown{};
  for (int r = 1; r <= kScreenRows; ++r)
    for (int c = 1; c <= kScreenCols; ++c) shown[r - 1][c - 1] = Seen(r, c);
  TerminalRender(shown, state.cursor);
}

void ScreenRepaint() {
  CritSec lock;
  TerminalForget();
  ScreenUpdate();
}

void ScreenReset() {
  CritSec lock;
  for (auto& row : state.base) row.fill(Cell{});
  state.popupActive = false;
  state.cursor = Cursor{};
}
