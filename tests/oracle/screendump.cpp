// Feeds a recorded program output into a session screen and prints its cells, one a line
// (text, foreground, background, attributes; the right half of a wide character left out),
// then the cursor, for the comparison with tmux; with --transcript, the run's transcript.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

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
  bool transcript = argc == 3 && std::string(argv[1]) == "--transcript";
  if (argc != 2 && !transcript) {
    fprintf(stderr, "usage: screendump [--transcript] RECORDING\n");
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
  if (transcript) {
    fputs(screen.Transcript().c_str(), stdout);
    return 0;
  }
  for (int row = 0; row < SessionScreen::kRows; ++row)
    for (int col = 0; col < SessionScreen::kCols; ++col) {
      TermCell cell = screen.CellAt(row, col);
      if (cell.width == 0)
        continue;
      std::string flags = std::string(cell.bold ? "b" : "") + (cell.underline ? "u" : "") +
                          (cell.italic ? "i" : "") + (cell.reverse ? "r" : "");
      printf("%d\t%d\t%s\t%s\t%s\t%s\n", row, col, cell.text.empty() ? " " : cell.text.c_str(),
             Color(cell.fg).c_str(), Color(cell.bg).c_str(), flags.c_str());
    }
  TermCursor cursor = screen.Cursor();
  printf("cursor\t%d\t%d\n", cursor.row, cursor.col);
  return 0;
}
