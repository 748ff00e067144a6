#include "tools/svggrid.h"

#include <cstdio>

namespace {

std::string Hex(Rgb c) {
  char out[8];
  snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
  return out;
}

// Cell text as XML character data; bytes that XML cannot hold become blanks.
void AppendEscaped(std::string& out, const std::string& text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c < 0x20 || c == 0x7F ? ' ' : ch;
    }
  }
}

bool SameText(const GridCell& a, const GridCell& b) {
  return a.fg == b.fg && a.bold == b.bold && a.underline == b.underline;
}

// The metrics of the usual monospace fonts (DejaVu Sans Mono, Menlo): advance 0.602 em, ascent
// 0.928 em, descent 0.236 em. At this size a character advances one cell, and the text is
// stretched upright until ascent and descent fill the cell, so box-drawing lines meet.
constexpr double kFontSize = kSvgCellWidth / 0.602;
constexpr double kGlyphHeight = 1.164 * kFontSize;

std::string Number(double value) {
  char out[24];
  snprintf(out, sizeof out, "%.3f", value);
  return out;
}

// In the stretched text's own units.
std::string Baseline(int row) {
  return Number(row * kGlyphHeight + 0.928 * kFontSize);
}

bool Blank(const GridCell& c) {
  return c.text.empty() || c.text == " ";
}

}  // namespace

std::string SvgOfGrid(const TextGrid& grid, Rgb background) {
  const int width = grid.cols * kSvgCellWidth, height = grid.rows * kSvgCellHeight;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                    "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
                    std::to_string(width) + " " + std::to_string(height) +
                    "\" font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" +
                    Number(kFontSize) + "\" xml:space=\"preserve\">\n";
  svg += "<rect width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
         "\" fill=\"" + Hex(background) + "\"/>\n";

  for (int row = 0; row < grid.rows; ++row) {
    const int y = row * kSvgCellHeight;
    for (int col = 0; col < grid.cols;) {
      int end = col + 1;
      while (end < grid.cols && grid.At(row, end).bg == grid.At(row, col).bg)
        ++end;
      if (!(grid.At(row, col).bg == background)) {
        svg += "<rect x=\"" + std::to_string(col * kSvgCellWidth) + "\" y=\"" + std::to_string(y) +
               "\" width=\"" + std::to_string((end - col) * kSvgCellWidth) + "\" height=\"" +
               std::to_string(kSvgCellHeight) + "\" fill=\"" + Hex(grid.At(row, col).bg) + "\"/>\n";
      }
      col = end;
    }
  }

  svg += "<g transform=\"scale(1 " + Number(kSvgCellHeight / kGlyphHeight) + ")\">\n";
  for (int row = 0; row < grid.rows; ++row) {
    std::string spans;
    for (int col = 0; col < grid.cols;) {
      const GridCell& first = grid.At(row, col);
      int end = col + 1;
      while (end < grid.cols && SameText(grid.At(row, end), first))
        ++end;
      // Blanks at the run's end draw nothing, unless underlined.
      int last = end;
      if (!first.underline)
        while (last > col && Blank(grid.At(row, last - 1)))
          --last;
      std::string xs, text;
      for (int c = col; c < last; ++c) {
        const std::string& cell = grid.At(row, c).text;
        if (cell.empty())
          continue;  // the second half of a wide character
        // Each character at its cell's left edge: columns hold whatever the font's widths.
        for (size_t i = 0; i < cell.size(); ++i) {
          if ((static_cast<unsigned char>(cell[i]) & 0xC0) == 0x80)
            continue;
          xs += (xs.empty() ? "" : " ") + std::to_string(c * kSvgCellWidth);
        }
        AppendEscaped(text, cell);
      }
      if (!text.empty()) {
        spans += "<tspan x=\"" + xs + "\" fill=\"" + Hex(first.fg) + "\"";
        if (first.bold)
          spans += " font-weight=\"bold\"";
        if (first.underline)
          spans += " text-decoration=\"underline\"";
        spans += ">" + text + "</tspan>";
      }
      col = end;
    }
    if (spans.empty())
      continue;
    svg += "<text y=\"" + Baseline(row) + "\">" + spans + "</text>\n";
  }
  return svg + "</g>\n</svg>\n";
}
