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

// The layer the calling thread writes to.
Grid& Target() {
  if (state.popupActive && state.popupOwner.load() == std::this_thread::get_id()) return state.popup;
  return state.base;
}

}  // namespace

ScreenState& ScreenInternals() { return state; }

void ScreenPut(int row, int col, unsigned char ch, uint8_t attr) {
  CritSec lock;
  if (Inside(row, col)) Target()[row - 1][col - 1] = Cell{ch, attr};
}

void ScreenFill(int top, int left, int bottom, int right, unsigned char ch, uint8_t attr) {
  CritSec lock;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c)
      if (Inside(r, c)) Target()[r - 1][c - 1] = Cell{ch, attr};
}

void ScreenMoveRect(int top, int left, int bottom, int right, int destTop, int destLeft) {
  CritSec lock;
  Grid& g = Target();
  Grid copy = g;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) {
      int dr = destTop + (r - top), dc = destLeft + (c - left);
      if (Inside(r, c) && Inside(dr, dc)) g[dr - 1][dc - 1] = copy[r - 1][c - 1];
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
  return Target()[row - 1][col - 1];
}

std::string ScreenRowText(int row, int fromCol, int toCol) {
  CritSec lock;
  std::string text;
  for (int c = fromCol; c <= toCol; ++c) text += static_cast<char>(ScreenCell(row, c).ch);
  return text;
}

void ScreenUpdate() {
  CritSec lock;
  TerminalRender(state.popupActive ? state.popup : state.base, state.cursor);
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
