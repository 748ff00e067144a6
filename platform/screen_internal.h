// The screen's layers, shared by the screen, the pop-up service and the renderer only.
#pragma once

#include <array>
#include <atomic>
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
