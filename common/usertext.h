// Texts that come from the user (programs, arguments, directories, comments) as the console
// shows them: a valid UTF-8 sequence of a character that the terminal can show is that
// character, in one cell or two; every other byte is its code page 437 glyph in one cell. Rooms
// on the screen count cells; the capacities of the texts themselves count bytes.
#pragma once

#include <cstddef>
#include <string_view>

struct TextUnit {
  size_t bytes;  // 1 for a byte shown as its glyph
  char32_t cp;   // 0 for a byte shown as its glyph
  int cells;     // 1 or 2
};

// The unit that starts at text[pos] (pos < text.size()).
TextUnit UserUnitAt(std::string_view text, size_t pos);
int UserTextCells(std::string_view text);
// Bytes of the longest start of text that fits in cells, never parting a character.
size_t UserTextFit(std::string_view text, int cells);
