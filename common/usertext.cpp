#include "common/usertext.h"

#include "platform/utf8.h"

TextUnit UserUnitAt(std::string_view text, size_t pos) {
  char32_t cp = 0;
  size_t bytes = DecodeUtf8(text, pos, cp);
  if (bytes > 0) {
    // Combining marks and controls would not hold a cell of their own: their bytes stay glyphs.
    int cells = CharCells(cp);
    if (cells == 1 || cells == 2)
      return TextUnit{bytes, cp, cells};
  }
  return TextUnit{1, 0, 1};
}

int UserTextCells(std::string_view text) {
  int cells = 0;
  for (size_t pos = 0; pos < text.size();) {
    TextUnit unit = UserUnitAt(text, pos);
    cells += unit.cells;
    pos += unit.bytes;
  }
  return cells;
}

size_t UserTextFit(std::string_view text, int cells) {
  size_t pos = 0;
  while (pos < text.size()) {
    TextUnit unit = UserUnitAt(text, pos);
    if (unit.cells > cells)
      break;
    cells -= unit.cells;
    pos += unit.bytes;
  }
  return pos;
}
