// A grid of character cells written as an SVG picture, for pictures of any screen Tavrix shows:
// each cell has its text (one character as UTF-8; empty for the second half of a wide one),
// foreground and background colours, bold and underline. Cells are 9 x 18 pixels; runs of
// cells alike share one text span in which every character is placed at its cell, so columns
// stay aligned whatever the viewer's font.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct GridCell {
  std::string text = " ";
  Rgb fg{170, 170, 170};
  Rgb bg{0, 0, 0};
  bool bold = false;
  bool underline = false;
};

struct TextGrid {
  TextGrid(int cols, int rows) : cols(cols), rows(rows), cells(static_cast<size_t>(cols * rows)) {}
  // Row and column from 0.
  GridCell& At(int row, int col) { return cells[static_cast<size_t>(row * cols + col)]; }
  const GridCell& At(int row, int col) const {
    return cells[static_cast<size_t>(row * cols + col)];
  }
  int cols, rows;
  std::vector<GridCell> cells;
};

constexpr int kSvgCellWidth = 9;
constexpr int kSvgCellHeight = 18;

// The whole picture; background is the colour behind cells that show no other.
std::string SvgOfGrid(const TextGrid& grid, Rgb background = {0, 0, 0});
