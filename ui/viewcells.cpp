#include "ui/viewcells.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace {

// Splits text into cells as the console shows user texts: a character the terminal can show as
// itself, any other byte as its code page 437 glyph, a control byte as "?". Marks that take no
// cell (combining marks, the joiner, variation selectors) go with the character before them,
// as the session screens keep them.
std::vector<TermCell> CellsOf(const std::string& text, bool reverse) {
  std::vector<TermCell> out;
  size_t base = std::string::npos;  // the cell that marks join
  for (size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    TermCell cell;
    cell.reverse = reverse;
    char32_t cp = 0;
    size_t length = byte < 0x80 ? 0 : DecodeUtf8(text, i, cp);
    int cells = length ? CharCells(cp) : 1;
    if (length && cells == 0) {
      if (base == std::string::npos) {  // a mark with nothing before it: on a blank
        base = out.size();
        out.push_back(cell);
        out.back().text = " ";
      }
      out[base].text += text.substr(i, length);
      i += length;
      continue;
    }
    if (length && cells >= 1) {
      cell.text = text.substr(i, length);
      cell.width = static_cast<uint8_t>(cells);
      i += length;
    } else if (length) {
      cell.text = "?";  // a character that cannot be shown
      i += length;
    } else {
      if (byte == '\t') {
        cell.text = "";
      } else if (byte < 0x20 || byte == 0x7F) {
        cell.text = "?";
      } else if (byte != ' ') {
        AppendCp437AsUtf8(cell.text, byte);
      }
      ++i;
    }
    base = out.size();
    out.push_back(cell);
    if (cell.width == 2) {
      TermCell covered;
      covered.width = 0;
      covered.reverse = reverse;
      out.push_back(covered);
    }
  }
  return out;
}

}  // namespace

int TextCells(const std::string& text) {
  return static_cast<int>(CellsOf(text, false).size());
}

void PutTextRow(std::vector<TermCell>& cells,
                int cols,
                int row,
                const std::string& text,
                bool reverse,
                int fromCell) {
  std::vector<TermCell> line = CellsOf(text, reverse);
  TermCell blank;
  blank.reverse = reverse;
  for (int c = 0; c < cols; ++c) {
    size_t at = static_cast<size_t>(fromCell + c);
    TermCell cell = at < line.size() ? line[at] : blank;
    // A wide character cut by either edge leaves a blank.
    if ((cell.width == 2 && c == cols - 1) || (cell.width == 0 && c == 0))
      cell = blank;
    cells[static_cast<size_t>(row * cols + c)] = cell;
  }
}

bool PutBanner(std::vector<TermCell>& cells,
               int rows,
               int cols,
               const TermCursor& cursor,
               const std::string& text,
               bool cover) {
  std::vector<TermCell> line = CellsOf(text, true);
  int start = std::max(cols - static_cast<int>(line.size()), 0);
  // A row of the program's is one it shows anything on, or the one its cursor stands on.
  auto unused = [&](int row) {
    if (row == cursor.row)
      return false;
    for (int c = 0; c < cols; ++c)
      if (!(cells[static_cast<size_t>(row * cols + c)] == TermCell{}))
        return false;
    return true;
  };
  int row = rows - 1;
  while (row >= 0 && !unused(row))
    --row;
  if (row < 0) {
    if (!cover)
      return false;
    row = 0;
    // A wide character cut by the note's left edge leaves a blank.
    if (start > 0 && cells[static_cast<size_t>(start)].width == 0)
      cells[static_cast<size_t>(start - 1)] = TermCell{};
  }
  for (size_t i = 0; i < line.size() && start + static_cast<int>(i) < cols; ++i)
    cells[static_cast<size_t>(row * cols + start) + i] = line[i];
  return true;
}
