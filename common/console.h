// The console text library that both deliverables use over the platform's screen and keyboard.
// Columns and rows count from 1. Each deliverable links its own copy and so has its own
// current attribute; the cursor is the screen's and therefore shared. Output at the cursor:
// "\r" goes to column 1, "\n" to column 1 of the next row, "\b" one column left; every other
// byte is shown as its glyph. Writing past column 80 wraps, and past row 25 scrolls.
#pragma once

#include <cstdint>
#include <string>

void ConGotoXY(int col, int row);
int ConWhereX();
int ConWhereY();

// Foreground colour with its blink bit (bit 7); the background bits stay.
void ConTextColor(uint16_t color);
void ConTextBackground(uint16_t color);
uint8_t ConGetAttr();
void ConSetAttr(uint8_t attr);

void ConPuts(const std::string& text);
void ConPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConPutch(unsigned char ch);
// A text from the user: as ConPuts, but UTF-8 characters take their cells (common/usertext.h).
// The system's own texts keep ConPuts, whose bytes are glyphs even where they would be UTF-8.
void ConPutsUser(const std::string& text);

// Every cell a blank in the current attribute; cursor to column 1, row 1.
void ConClear();
// Copies the rectangle of columns left..right, rows top..bottom to destLeft, destTop.
void ConMoveText(int left, int top, int right, int bottom, int destLeft, int destTop);

void ConHideCursor();
void ConShowCursor();

// A character code, or 0 and at the next call the scan code of an extended key. Pending
// output reaches the terminal before the wait.
int ConGetKey();
bool ConKeyWaiting();

// The cursor position and attribute, noted and put back by painters of other threads.
struct ConsoleMark {
  int col;
  int row;
  uint8_t attr;
};
ConsoleMark ConNote();
void ConRestore(const ConsoleMark& mark);
