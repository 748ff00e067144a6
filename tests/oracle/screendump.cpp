// Feeds a recorded program output into a session screen and prints its cells, one a line
// (text, foreground, background, attributes, underline colour; the right half of a wide
// character left out), then the cursor, for the comparison with tmux; with --transcript, the
// run's transcript; with --capture, its rows as `tvxctl screen --color` prints them.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "terminals/sessionscreen.h"

namespace {

std::string Color(const TermColor& c) {
  if (c.kind == TermColor::kIndexed)
    return "i" + std::to_string(c.index);
  if (c.kind == TermColor::kRgb) {
    char rgb[16];
    snprintf(rgb, sizeof rgb, "r%02x%02x%02x", c.r, c.g, c.b);
    return rgb;
  }
  return "d";
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 3 ? argv[1] : "";
  if (argc != 2 && mode != "--transcript" && mode != "--capture") {
    fprintf(stderr, "usage: screendump [--transcript | --capture] RECORDING\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    perror(path);
    return 1;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SessionScreen screen;
  screen.Feed(bytes.data(), bytes.size());
  if (mode == "--transcript") {
    fputs(screen.Transcript().c_str(), stdout);
    return 0;
  }
  std::vector<TermCell> cells;
  for (int row = 0; row < SessionScreen::kRows; ++row)
    for (int col = 0; col < SessionScreen::kCols; ++col)
      cells.push_back(screen.CellAt(row, col));
  if (mode == "--capture") {
    for (const std::string& row :
         CapturedRows(cells, SessionScreen::kRows, SessionScreen::kCols, true))
      printf("%s\n", row.c_str());
    return 0;
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    const TermCell& cell = cells[i];
    if (cell.width == 0)
      continue;
    std::string flags;
    for (auto [on, letter] : {std::pair{cell.bold, 'b'},
                              {cell.dim, 'f'},
                              {cell.italic, 'i'},
                              {cell.blink, 'k'},
                              {cell.reverse, 'r'},
                              {cell.hidden, 'x'},
                              {cell.strike, 's'},
                              {cell.overline, 'o'}})
      if (on)
        flags += letter;
    if (cell.underline != kUnderlineNone)
      flags += " uwcth"[cell.underline];
    printf("%zu\t%zu\t%s\t%s\t%s\t%s\t%s\n", i / SessionScreen::kCols, i % SessionScreen::kCols,
           cell.text.empty() ? " " : cell.text.c_str(), Color(cell.fg).c_str(),
           Color(cell.bg).c_str(), flags.c_str(), Color(cell.underlineColor).c_str());
  }
  TermCursor cursor = screen.Cursor();
  printf("cursor\t%d\t%d\n", cursor.row, cursor.col);
  return 0;
}
