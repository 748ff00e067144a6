// The cells of a session's screen (Unicode text, 256 colours and true colour, attributes), and
// how a terminal is told to draw them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TermColor {
  enum Kind : uint8_t { kDefault, kIndexed, kRgb } kind = kDefault;
  uint8_t index = 0;  // kIndexed: 0..255
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const TermColor&) const = default;
};

// Underline styles, numbered as SGR 4:N numbers them.
enum : uint8_t {
  kUnderlineNone,
  kUnderlineSingle,
  kUnderlineDouble,
  kUnderlineCurly,
  kUnderlineDotted,
  kUnderlineDashed,
};

struct TermCell {
  std::string text;   // UTF-8 of the cell's characters; empty for a blank
  uint8_t width = 1;  // 2 for a wide character; 0 for the cell that its left neighbour covers
  TermColor fg, bg;
  TermColor underlineColor;  // kDefault: the text's own colour
  bool bold = false, dim = false, italic = false, blink = false, reverse = false;
  bool hidden = false, strike = false, overline = false;
  uint8_t underline = kUnderlineNone;
  bool operator==(const TermCell&) const = default;
};

struct TermCursor {
  int row = 0, col = 0;  // from 0
  bool visible = true;
};

// The escape sequence that selects a cell's colours and attributes, in the plain forms every
// terminal reads: any underline as a single one, no underline colour.
std::string CellAttributeSequence(const TermCell& cell);

// Draws rows x cols cells (row by row). With shown (what the terminal shows now, same size),
// only the cells that differ are sent, and shown becomes cells. Without a UTF-8 terminal
// (ascii), characters beyond ASCII are sent as "?". The last cell of the last row is left out
// unless lastCell, which writes it with auto-wrap off so that the terminal cannot scroll.
std::string DrawCells(const std::vector<TermCell>& cells,
                      int rows,
                      int cols,
                      std::vector<TermCell>* shown,
                      bool ascii = false,
                      bool lastCell = false);
// The rows as text, trailing blanks dropped; withColors puts in front of each cell whose colours
// or attributes differ from the cell before it (the row before included) what selects them, as
// a terminal multiplexer's capture with escapes does: the attributes set anew in one sequence
// (led by 0 when one was taken away), then the text, background and underline colour that
// changed, one sequence each.
std::vector<std::string> CapturedRows(const std::vector<TermCell>& cells,
                                      int rows,
                                      int cols,
                                      bool withColors);
// What a viewer's terminal is set to when it starts (the alternate screen, so that the user's
// own screen comes back whole) and set back to when it leaves: every input mode a viewer may
// have been given off, colours and character set reset, the cursor shown, the screen left.
extern const char kViewerEnter[];
extern const char kViewerRestore[];

// Places the cursor and shows or hides it.
std::string CursorSequence(const TermCursor& cursor);
