// The screen's layers, shared by the screen, the pop-up service and the renderer only.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>

#include "platform/screen.h"

using Grid = std::array<std::array<Cell, kScreenCols>, kScreenRows>;

struct ScreenState {
  Grid base{};
  Grid popup{};
  // A transparent pop-up shows the screen beneath, live, wherever its owner has not written.
  bool popupTransparent = false;
  std::array<std::array<bool, kScreenCols>, kScreenRows> popupWritten{};
  std::atomic<bool> popupActive{false};
  std::atomic<std::thread::id> popupOwner{};
  Cursor cursor;
};

ScreenState& ScreenInternals();

// A layer's cell at a 0-based row and column, both on the screen (the caller checks that).
template <typename Layer>
auto& CellAt(Layer& layer, int row, int col) {
  return layer[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}
