// The 80 x 25 screen of cells: the truth that every console write changes. Rows and columns
// count from 1. Every operation takes the process lock; after a change, ScreenUpdate() lets the
// terminal renderer send what changed. A pop-up layer (VioPopUp) covers the screen for the
// thread that asked for it; the others keep writing beneath it.
#pragma once

#include <cstdint>
#include <string>

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

struct Cell {
  unsigned char ch = ' ';
  uint8_t attr = 0x07;
};

struct Cursor {
  int row = 1;
  int col = 1;
  bool visible = true;
};

// Cell writes; positions outside the screen are ignored.
void ScreenPut(int row, int col, unsigned char ch, uint8_t attr);
void ScreenFill(int top, int left, int bottom, int right, unsigned char ch, uint8_t attr);
// Copies the rectangle with top-left (top, left) to top-left (destTop, destLeft).
void ScreenMoveRect(int top, int left, int bottom, int right, int destTop, int destLeft);
// Moves rows top+1..bottom up by one and blanks the bottom row in attr.
void ScreenScrollUp(int top, int bottom, uint8_t attr);

void ScreenSetCursor(int row, int col);
void ScreenShowCursor(bool visible);
Cursor ScreenGetCursor();

// What the calling thread sees: its pop-up while it has one, else the screen.
Cell ScreenCell(int row, int col);
// The text of columns from..to of a row as bytes, for tests and diagnostics.
std::string ScreenRowText(int row, int fromCol = 1, int toCol = kScreenCols);

// Sends changed cells to the terminal when one is attached.
void ScreenUpdate();
// Sends every cell again, on a cleared terminal.
void ScreenRepaint();

// Resets every cell to a grey blank and the cursor to 1,1 (tests).
void ScreenReset();
