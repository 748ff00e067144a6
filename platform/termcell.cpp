#include "platform/termcell.h"

namespace {

void AppendColor(std::string& seq, const TermColor& c, bool foreground) {
  switch (c.kind) {
    case TermColor::kDefault: seq += foreground ? ";39" : ";49"; break;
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

bool SameLook(const TermCell& a, const TermCell& b) {
  return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.underline == b.underline &&
         a.italic == b.italic && a.reverse == b.reverse;
}

}  // namespace

std::string CellAttributeSequence(const TermCell& cell) {
  std::string seq = "\x1b[0";
  if (cell.bold) seq += ";1";
  if (cell.italic) seq += ";3";
  if (cell.underline) seq += ";4";
  if (cell.reverse) seq += ";7";
  AppendColor(seq, cell.fg, true);
  AppendColor(seq, cell.bg, false);
  return seq + "m";
}

std::string DrawCells(const std::vector<TermCell>& cells, int rows, int cols,
                      std::vector<TermCell>* shown, bool ascii, bool lastCell) {
  std::string out;
  bool diff = shown && shown->size() == cells.size();
  const TermCell* look = nullptr;
  int atRow = -1, atCol = -1;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const TermCell& cell = cells[static_cast<size_t>(r * cols + c)];
      if (cell.width == 0) continue;  // covered by the wide character on its left
      if (diff && (*shown)[static_cast<size_t>(r * cols + c)] == cell) continue;
      // Written with auto-wrap off, the last cell of the last row cannot scroll the terminal.
      bool corner = r == rows - 1 && c + cell.width >= cols;
      if (corner && !lastCell) continue;
      if (r != atRow || c != atCol) out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      if (!look || !SameLook(*look, cell)) out += CellAttributeSequence(cell);
      look = &cell;
      if (corner) out += "\x1b[?7l";
      if (cell.text.empty()) {
        out += ' ';
      } else if (ascii && static_cast<unsigned char>(cell.text[0]) >= 0x80) {
        out.append(cell.width, '?');
      } else {
        out += cell.text;
      }
      if (corner) out += "\x1b[?7h";
      atRow = r;
      atCol = c + (cell.width ? cell.width : 1);
    }
  }
  if (!out.empty()) out += "\x1b[0m";
  if (shown) *shown = cells;
  return out;
}

std::string CursorSequence(const TermCursor& cursor) {
  return "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H" +
         (cursor.visible ? "\x1b[?25h" : "\x1b[?25l");
}
