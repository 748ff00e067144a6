/*
 * Turns grids of terminal cells into text with escape sequences, in two separate ways. DrawCells
 * paints a grid: it walks the cells in reading order, skips those the caller's copy of the screen
 * already shows, and restates the complete look whenever it differs from that of the last cell
 * written. CapturedRows makes one string per row and writes only the change in look, carried over
 * from row to row. Both ask SameLook whether new codes are needed. No state is kept between calls;
 * the copy of what was shown belongs to the caller.
 */
#include "platform/termcell.h"

#include <tuple>
#include <utility>

// Switches to the alternate screen, then homes the cursor and clears; the last sequence of
// kViewerRestore switches back.
const char kViewerEnter[] = "\x1b[?1049h\x1b[H\x1b[2J";
// Every mode is switched off whether or not it was on, since switching off one that is already off
// changes nothing.
const char kViewerRestore[] =
    "\x1b[?1l\x1b>"                              // cursor keys and keypad
    "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l"  // mouse tracking
    "\x1b[?1005l\x1b[?1006l\x1b[?1015l"          // and its encodings
    "\x1b[?2004l"                                // bracketed paste
    "\x1b[?1004l\x1b[>4m"                        // focus reports, modified keys
    "\x1b[0m\x1b(B\x0f"                          // colours, character set
    "\x1b[?25h\x1b[?1049l";                      // cursor, the user's own screen

namespace {

// Appends with a leading ';', so seq must already hold the start of a sequence. Indexes 0 to 7 and
// 8 to 15 have short codes of their own: foreground 1 gives ";31", foreground 9 gives ";91" (90 +
// 9 - 8), background 9 gives ";101"; from 16 on the index itself is written, as in ";38;5;16".
void AppendColor(std::string& seq, const TermColor& c, bool foreground) {
  switch (c.kind) {
    case TermColor::kDefault:
      seq += foreground ? ";39" : ";49";
      break;
    case TermColor::kIndexed:
      if (c.index < 8) {
        seq += ";" + std::to_string((foreground ? 30 : 40) + c.index);
      } else if (c.index < 16) {
        seq += ";" + std::to_string((foreground ? 90 : 100) + c.index - 8);
      } else {
        seq += (foreground ? ";38;5;" : ";48;5;") + std::to_string(c.index);
      }
      break;
    case TermColor::kRgb:
      seq += (foreground ? ";38;2;" : ";48;2;") + std::to_string(c.r) + ";" + std::to_string(c.g) +
             ";" + std::to_string(c.b);
      break;
  }
}

// One colour alone, as "\x1b[31m".
std::string ColorSequence(const TermColor& c, bool foreground) {
  std::string seq = "\x1b[";
  AppendColor(seq, c, foreground);
  seq.erase(2, 1);  // the ';' that AppendColor puts before it
  return seq + "m";
}

// An underline colour, always by its index or R G B; nothing for the default.
std::string UnderlineColorSequence(const TermColor& c) {
  if (c.kind == TermColor::kIndexed)
    return "\x1b[58;5;" + std::to_string(c.index) + "m";
  if (c.kind == TermColor::kRgb)
    return "\x1b[58;2;" + std::to_string(c.r) + ";" + std::to_string(c.g) + ";" +
           std::to_string(c.b) + "m";
  // Going back to the default needs no code here: CapturedLookChange resets everything in that
  // case.
  return std::string();
}

// Text and width are left out on purpose: cells with different characters but equal attributes
// share one sequence. The tuples hold references, so nothing is copied.
bool SameLook(const TermCell& a, const TermCell& b) {
  auto look = [](const TermCell& c) {
    return std::tie(c.fg, c.bg, c.underlineColor, c.bold, c.dim, c.italic, c.blink, c.reverse,
                    c.hidden, c.strike, c.overline, c.underline);
  };
  return look(a) == look(b);
}

// The attributes a capture writes, in its order, each with its code.
struct CapturedAttribute {
  const char* code;
  bool (*has)(const TermCell&);
};
// The five underline entries exclude one another, so going from one style to another counts as
// losing an attribute and forces a reset.
const CapturedAttribute kCapturedAttributes[] = {
    {"1", [](const TermCell& c) { return c.bold; }},
    {"2", [](const TermCell& c) { return c.dim; }},
    {"3", [](const TermCell& c) { return c.italic; }},
    {"4", [](const TermCell& c) { return c.underline == kUnderlineSingle; }},
    {"5", [](const TermCell& c) { return c.blink; }},
    {"7", [](const TermCell& c) { return c.reverse; }},
    {"8", [](const TermCell& c) { return c.hidden; }},
    {"9", [](const TermCell& c) { return c.strike; }},
    {"4:2", [](const TermCell& c) { return c.underline == kUnderlineDouble; }},
    {"4:3", [](const TermCell& c) { return c.underline == kUnderlineCurly; }},
    {"4:4", [](const TermCell& c) { return c.underline == kUnderlineDotted; }},
    {"4:5", [](const TermCell& c) { return c.underline == kUnderlineDashed; }},
    {"53", [](const TermCell& c) { return c.overline; }},
};

// What brings a capture from the look of one cell to that of the next.
std::string CapturedLookChange(const TermCell& from, const TermCell& to) {
  // Attributes are only ever switched off by a full reset, so losing a single one, or the
  // underline colour, means starting again from "0".
  bool reset = to.underlineColor.kind == TermColor::kDefault &&
               from.underlineColor.kind != TermColor::kDefault;
  for (const CapturedAttribute& a : kCapturedAttributes)
    reset = reset || (a.has(from) && !a.has(to));
  std::string codes = reset ? "0" : "";
  // From plain to bold gives "1" alone; from bold and italic to italic gives "0;3", as the reset
  // also took the italic that should stay.
  for (const CapturedAttribute& a : kCapturedAttributes)
    if (a.has(to) && (reset || !a.has(from)))
      codes += (codes.empty() ? "" : ";") + std::string(a.code);
  std::string out = codes.empty() ? std::string() : "\x1b[" + codes + "m";
  // After a reset the colours are given again.
  if (reset || !(to.fg == from.fg))
    out += ColorSequence(to.fg, true);
  if (reset || !(to.bg == from.bg))
    out += ColorSequence(to.bg, false);
  if (reset || !(to.underlineColor == from.underlineColor))
    out += UnderlineColorSequence(to.underlineColor);
  return out;
}

}  // namespace

// Starts from a reset, so the result holds whatever was set before: a bold cell in default colours
// gives "\x1b[0;1;39;49m". Every underline style is written as the plain ";4", and the underline
// colour is not written.
std::string CellAttributeSequence(const TermCell& cell) {
  std::string seq = "\x1b[0";
  const std::pair<bool, const char*> kAttributes[] = {
      {cell.bold, ";1"},      {cell.dim, ";2"},
      {cell.italic, ";3"},    {cell.underline != kUnderlineNone, ";4"},
      {cell.blink, ";5"},     {cell.reverse, ";7"},
      {cell.hidden, ";8"},    {cell.strike, ";9"},
      {cell.overline, ";53"},
  };
  for (const auto& [on, code] : kAttributes)
    if (on)
      seq += code;
  AppendColor(seq, cell.fg, true);
  AppendColor(seq, cell.bg, false);
  return seq + "m";
}

std::string DrawCells(const std::vector<TermCell>& cells,
                      int rows,
                      int cols,
                      std::vector<TermCell>* shown,
                      bool ascii,
                      bool lastCell) {
  std::string out;
  // Without a copy, or with one of another size, every cell counts as changed.
  bool diff = shown && shown->size() == cells.size();
  // No look and no position are known yet, so the first cell drawn always writes both.
  const TermCell* look = nullptr;
  int atRow = -1, atCol = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const TermCell& cell = cells[static_cast<size_t>(r * cols + c)];
      if (cell.width == 0)
        continue;  // covered by the wide character on its left
      if (diff && (*shown)[static_cast<size_t>(r * cols + c)] == cell)
        continue;
      // Written with auto-wrap off, the last cell of the last row cannot scroll the terminal.
      bool corner = r == rows - 1 && c + cell.width >= cols;
      if (corner && !lastCell)
        continue;
      // The cursor is moved only when the cell does not follow the last one written. A row's first
      // cell always needs the move, because atRow still names an earlier row.
      if (r != atRow || c != atCol)
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      if (!look || !SameLook(*look, cell))
        out += CellAttributeSequence(cell);
      look = &cell;
      if (corner)
        out += "\x1b[?7l";
      if (cell.text.empty()) {
        out += ' ';
      } else if (ascii && static_cast<unsigned char>(cell.text[0]) >= 0x80) {
        // One '?' for each column the character covers, so that what follows on the row stays in
        // its place.
        out.append(cell.width, '?');
      } else {
        out += cell.text;
      }
      if (corner)
        out += "\x1b[?7h";
      atRow = r;
      atCol = c + (cell.width ? cell.width : 1);
    }
  }
  // Leaves the terminal with plain attributes; when no cell was drawn the result stays empty, so
  // the caller has nothing to write.
  if (!out.empty())
    out += "\x1b[0m";
  if (shown)
    *shown = cells;
  return out;
}

std::vector<std::string> CapturedRows(const std::vector<TermCell>& cells,
                                      int rows,
                                      int cols,
                                      bool withColors) {
  std::vector<std::string> lines;
  TermCell look;  // carried from row to row, as the attributes of a terminal are
  for (int r = 0; r < rows; ++r) {
    const TermCell* row = &cells[static_cast<size_t>(r * cols)];
    // Up to the last cell written; then the blanks at the end go, what selects them stays.
    int used = cols;
    while (used > 0 && row[used - 1].text.empty())
      --used;
    std::string line;
    for (int c = 0; c < used; ++c) {
      const TermCell& cell = row[c];
      if (cell.width == 0)
        continue;
      // Here look is a copy, not a pointer as in DrawCells, and starts as a default cell: a
      // capture that begins with plain text begins without codes.
      if (withColors && !SameLook(look, cell)) {
        line += CapturedLookChange(look, cell);
        look = cell;
      }
      line += cell.text.empty() ? std::string(" ") : cell.text;
    }
    // Only spaces after the last other character go. With "ab" and then written blanks in red, the
    // line ends in "\x1b[31m": that sequence has to stay, because look already counts it as given
    // and the next row would not repeat it.
    size_t end = line.find_last_not_of(' ');
    // A row of nothing but blanks becomes an empty string and is still added, so the result always
    // has one entry per row.
    line.erase(end == std::string::npos ? 0 : end + 1);
    lines.push_back(line);
  }
  return lines;
}

// Rows and columns count from 0 in the cursor and from 1 in the sequence: row 0, column 4 gives
// "\x1b[1;5H".
std::string CursorSequence(const TermCursor& cursor) {
  return "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H" +
         (cursor.visible ? "\x1b[?25h" : "\x1b[?25l");
}
