// The cells of a session screen, packed in 12 bytes each, and its rows. Private to the session
// screen (terminals/sessionscreen.cpp), which fills them through libvterm's state callbacks and its
// own pen.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/termcell.h"
#include "terminals/sessionscreen.h"

namespace cellgrid {

constexpr int kRows = SessionScreen::kRows;
constexpr int kCols = SessionScreen::kCols;

// Cell code: the code point in bits 0-20, or a cluster index with kClusterFlag; the width in
// bits 22-23; the attributes in bits 24-31.
constexpr uint32_t kCodeMask = 0x3FFFFF;
constexpr uint32_t kClusterFlag = 1u << 21;
constexpr uint32_t kCovered = 0x1FFFFF;  // right half of a wide character
constexpr int kWidthShift = 22;
constexpr uint32_t kBold = 1u << 24;
constexpr uint32_t kDim = 1u << 25;
constexpr uint32_t kItalic = 1u << 26;
constexpr uint32_t kBlink = 1u << 27;
constexpr uint32_t kReverse = 1u << 28;
constexpr uint32_t kStrike = 1u << 29;
constexpr uint32_t kProtected = 1u << 30;
constexpr uint32_t kHidden = 1u << 31;
constexpr size_t kMaxClusters = 1024;

// Colour code: the kind in bits 24-25, the index or R G B below. Above them the text colour
// holds the underline's style (bits 26-28) and the overline (bit 29), the background the slot
// of the underline colour in the screen's table of them (bits 26-31; 0 for the default).
constexpr uint32_t kColorMask = (1u << 26) - 1;
constexpr int kUnderlineShift = 26;
constexpr uint32_t kOverline = 1u << 29;
constexpr int kUnderlineSlotShift = 26;
constexpr size_t kMaxUnderlineColors = 63;

inline uint32_t PackColor(const TermColor& c) {
  uint32_t kind = static_cast<uint32_t>(c.kind) << 24;
  if (c.kind == TermColor::kIndexed)
    return kind | c.index;
  if (c.kind == TermColor::kRgb)
    return kind | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
  return kind;
}

inline TermColor UnpackColor(uint32_t v) {
  TermColor c;
  c.kind = static_cast<TermColor::Kind>((v >> 24) & 3);
  if (c.kind == TermColor::kIndexed)
    c.index = v & 0xFF;
  if (c.kind == TermColor::kRgb) {
    c.r = (v >> 16) & 0xFF;
    c.g = (v >> 8) & 0xFF;
    c.b = v & 0xFF;
  }
  return c;
}

struct Cell {
  uint32_t code = 0;  // 0: never written since the last erase
  uint32_t fg = 0, bg = 0;
};

// Rows are reached through an index, so that scrolling whole rows moves no cells.
struct Grid {
  std::array<Cell, kRows * kCols> cells{};
  std::array<uint8_t, kRows> rowAt{};
  std::array<bool, kRows> continues{};  // the row goes on from the row above (wrapped)
  Grid() {
    for (size_t r = 0; r < rowAt.size(); ++r)
      rowAt[r] = static_cast<uint8_t>(r);
  }
  Cell& at(int row, int col) { return cells[Index(row, col)]; }
  const Cell& at(int row, int col) const { return cells[Index(row, col)]; }
  // Whether a row on the screen goes on from the row above.
  bool& continuesAt(int row) { return continues[static_cast<size_t>(row)]; }
  bool continuesAt(int row) const { return continues[static_cast<size_t>(row)]; }
  // Scrolls rows [start, end) by n (up when positive); the rows that come in are left to fill.
  void RotateRows(int start, int end, int n) {
    auto rotate = [&](auto& a) {
      if (n > 0)
        std::rotate(a.begin() + start, a.begin() + start + n, a.begin() + end);
      else
        std::rotate(a.begin() + start, a.begin() + end + n, a.begin() + end);
    };
    rotate(rowAt);
    rotate(continues);
  }

 private:
  // row and col are on the screen (the caller checks that).
  size_t Index(int row, int col) const {
    return size_t{rowAt[static_cast<size_t>(row)]} * kCols + static_cast<size_t>(col);
  }
};

}  // namespace cellgrid
