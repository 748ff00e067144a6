// The 80 x 25 screen of cells: the truth that every console write changes. Rows and columns
// count from 1. Every operation takes the process lock; after a change, ScreenUpdate() lets the
// terminal renderer send what changed. A pop-up layer (VioPopUp) covers the screen for the
// thread that asked for it; the others keep writing beneath it.
#pragma once

#include <cstdint>
#include <string>

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

// A cell shows the code page 437 glyph of ch, or the character cp of a user's text when code
// page 437 has no byte for it; ch then holds a stand-in ("?", a blank on the right half of a
// wide character), so that code reading bytes goes on working.
struct Cell {
  unsigned char ch = ' ';
  uint8_t attr = 0x07;
  char32_t cp = 0;
  bool operator==(const Cell&) const = default;
};

// The cp of the cell right of a wide character, which covers both. A write over either half
// blanks the other, so a wide character never stands half.
constexpr char32_t kWideRightHalf = 0x110000;

struct Cursor {
  int row = 1;
  int col = 1;
  bool visible = true;
};

// Cell writes; positions outside the screen are ignored.
void ScreenPut(int row, int col, unsigned char ch, uint8_t attr);
// A character of user text in cells (1, or 2 for a wide one); one without a code page 437 byte
// keeps its code point. Returns false when a wide character does not fit before column 81.
bool ScreenPutChar(int row, int col, char32_t cp, int cells, uint8_t attr);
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
// The same columns as the terminal shows them, in UTF-8 (tests).
std::string ScreenRowGlyphs(int row, int fromCol = 1, int toCol = kScreenCols);

// Sends changed cells to the terminal when one is attached.
void ScreenUpdate();
// Sends every cell again, on a cleared terminal.
void ScreenRepaint();

// Resets every cell to a grey blank and the cursor to 1,1 (tests).
void ScreenReset();
