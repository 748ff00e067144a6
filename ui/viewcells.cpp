#include "ui/viewcells.h"

#include <cwchar>

namespace {

// The length of the UTF-8 sequence that starts with byte, 1 for a stray byte.
size_t SequenceLength(unsigned char byte) {
  if (byte >= 0xF0 && byte < 0xF8) return 4;
  if (byte >= 0xE0) return byte < 0xF0 ? 3 : 1;
  if (byte >= 0xC2) return 2;
  return 1;
}

// Splits text into cells; a sequence that is not valid UTF-8 becomes "?".
std::vector<TermCell> CellsOf(const std::string& text, bool reverse) {
  std::vector<TermCell> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    size_t length = SequenceLength(byte);
    if (i + length > text.size()) length = 1;
    TermCell cell;
    cell.reverse = reverse;
    std::string piece = text.substr(i, length);
    i += length;
    wchar_t wide = 0;
    mbstate_t state{};
    if (byte == '\t') piece = " ";
    if (byte < 0x20 || byte == 0x7F) {
      piece = "?";
    } else if (length > 1 || byte >= 0x80) {
      int width = 1;
      if (mbrtowc(&wide, piece.data(), piece.size(), &state) == piece.size()) {
        int w = wcwidth(wide);
        width = w < 1 ? 1 : w;
      } else if (length == 1) {
        piece = "?";
      }
      cell.width = static_cast<uint8_t>(width);
    }
    cell.text = piece == " " ? "" : piece;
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

void PutTextRow(std::vector<TermCell>& cells, int cols, int row, const std::string& text,
                bool reverse) {
  std::vector<TermCell> line = CellsOf(text, reverse);
  for (int c = 0; c < cols; ++c) {
    TermCell cell;
    cell.reverse = reverse;
    if (c < static_cast<int>(line.size())) cell = line[static_cast<size_t>(c)];
    // A wide character cut by the right edge leaves a blank.
    if (cell.width == 2 && c == cols - 1) cell = TermCell{};
    cells[static_cast<size_t>(row * cols + c)] = cell;
  }
}

void PutBanner(std::vector<TermCell>& cells, int cols, const std::string& text) {
  std::vector<TermCell> line = CellsOf(text, true);
  int start = cols - static_cast<int>(line.size());
  if (start < 0) start = 0;
  for (size_t i = 0; i < line.size() && start + static_cast<int>(i) < cols; ++i)
    cells[static_cast<size_t>(start) + i] = line[i];
}
