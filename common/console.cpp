/*
 * Draws text into the screen's cells at the shared cursor and turns key presses into character
 * codes. The text writers all end in Emit, which reads the cursor, walks the bytes, puts cells in
 * the current attribute, then stores the cursor and updates the screen. Threads share that
 * attribute under CritSec, so a painter brackets its work with ConNote and ConRestore.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>

#include "common/formatted.h"
#include "common/usertext.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

uint8_t currentAttr = 0x07;  // this deliverable's own
// Scan code still owed to this thread's next ConGetKey, -1 for none; per thread, so no other
// reader takes it.
thread_local int pendingScan = -1;

void NextRow(int& row) {
  if (row < kScreenRows) {
    ++row;
  } else {
    ScreenScrollUp(1, kScreenRows, currentAttr);
  }
}

// userText: UTF-8 characters take their cells; otherwise every byte is a glyph.
void Emit(const char* text, size_t size, bool userText = false) {
  // Held from reading the cursor to storing it, so texts of two threads cannot mix.
  CritSec lock;
  Cursor cur = ScreenGetCursor();
  int row = cur.row, col = cur.col;
  for (size_t i = 0; i < size; ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    TextUnit unit = userText ? UserUnitAt(std::string_view(text, size), i) : TextUnit{1, 0, 1};
    if (unit.cp != 0) {
      // A two-cell character at column 80 would end at 81, so it wraps whole; a one-cell one still
      // fits.
      if (col + unit.cells - 1 > kScreenCols) {
        col = 1;
        NextRow(row);
      }
      ScreenPutChar(row, col, unit.cp, unit.cells, currentAttr);
      col += unit.cells;
      // The loop's own ++i steps over the last byte.
      i += unit.bytes - 1;
    } else if (ch == '\r') {
      col = 1;
    } else if (ch == '\n') {
      col = 1;
      NextRow(row);
    } else if (ch == '\b') {
      if (col > 1)
        --col;
    } else {
      // Wrapping waits for the next glyph: after column 80 is filled col is 81, and a following
      // "\r\n" moves down one row, not two.
      if (col > kScreenCols) {
        col = 1;
        NextRow(row);
      }
      ScreenPut(row, col, ch, currentAttr);
      ++col;
    }
  }
  ScreenSetCursor(row, col);
  ScreenUpdate();
}

}  // namespace

void ConGotoXY(int col, int row) {
  ScreenSetCursor(row, col);
}

int ConWhereX() {
  return ScreenGetCursor().col;
}
int ConWhereY() {
  return ScreenGetCursor().row;
}

void ConTextColor(uint16_t color) {
  CritSec lock;
  // Colour 12 on attribute 0x17 gives 0x1C.
  currentAttr = static_cast<uint8_t>((currentAttr & 0x70) | (color & 0x8F));
}

void ConTextBackground(uint16_t color) {
  CritSec lock;
  currentAttr = static_cast<uint8_t>((currentAttr & 0x8F) | ((color & 0x07) << 4));
}

uint8_t ConGetAttr() {
  CritSec lock;
  return currentAttr;
}

void ConSetAttr(uint8_t attr) {
  CritSec lock;
  currentAttr = attr;
}

void ConPuts(const std::string& text) {
  Emit(text.data(), text.size());
}

void ConPutsUser(const std::string& text) {
  Emit(text.data(), text.size(), true);
}

void ConPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormattedList(format, args);
  va_end(args);
  Emit(text.data(), text.size());
}

void ConPutch(unsigned char ch) {
  char c = static_cast<char>(ch);
  Emit(&c, 1);
}

void ConClear() {
  CritSec lock;
  ScreenFill(1, 1, kScreenRows, kScreenCols, ' ', currentAttr);
  ScreenSetCursor(1, 1);
  ScreenUpdate();
}

void ConMoveText(int left, int top, int right, int bottom, int destLeft, int destTop) {
  CritSec lock;
  ScreenMoveRect(top, left, bottom, right, destTop, destLeft);
  ScreenUpdate();
}

void ConHideCursor() {
  ScreenShowCursor(false);
  ScreenUpdate();
}

void ConShowCursor() {
  ScreenShowCursor(true);
  ScreenUpdate();
}

int ConGetKey() {
  if (pendingScan >= 0) {
    int scan = pendingScan;
    pendingScan = -1;
    return scan;
  }
  ScreenUpdate();
  Key key = KbdReadKey();
  if (key.ch == 0)
    pendingScan = key.scan;
  return key.ch;
}

bool ConKeyWaiting() {
  // An owed scan code counts as waiting, so polling callers fetch it.
  return pendingScan >= 0 || KbdKeyWaiting();
}

ConsoleMark ConNote() {
  CritSec lock;
  Cursor cur = ScreenGetCursor();
  return ConsoleMark{cur.col, cur.row, currentAttr};
}

void ConRestore(const ConsoleMark& mark) {
  CritSec lock;
  ScreenSetCursor(mark.row, mark.col);
  currentAttr = mark.attr;
  ScreenUpdate();
}
