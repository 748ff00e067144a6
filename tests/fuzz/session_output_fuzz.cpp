// A program's output into a session screen: the screen and the transcript stay whole, and no
// control byte reaches the text.
#include <string>
#include <vector>

#include "terminals/sessionscreen.h"

namespace {

void Check(bool ok) {
  if (!ok)
    __builtin_trap();
}

void CheckText(const std::string& text) {
  for (unsigned char c : text)
    Check(c == '\n' || (c >= 0x20 && c != 0x7F));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SessionScreen screen;
  // In two pieces, so that a sequence cut between two reads is exercised too.
  size_t half = size / 2;
  screen.Feed(reinterpret_cast<const char*>(data), half);
  screen.Feed(reinterpret_cast<const char*>(data) + half, size - half);
  for (int row = 0; row < SessionScreen::kRows; ++row)
    for (int col = 0; col < SessionScreen::kCols; ++col) {
      TermCell cell = screen.CellAt(row, col);
      Check(cell.width <= 2 && (cell.width != 0 || cell.text.empty()));
      CheckText(cell.text);
    }
  TermCursor cursor = screen.Cursor();
  Check(cursor.row >= 0 && cursor.row < SessionScreen::kRows && cursor.col >= 0 &&
        cursor.col < SessionScreen::kCols);
  std::string transcript = screen.Transcript();
  Check(transcript.size() <= SessionScreen::kTranscriptCap);
  CheckText(transcript);
  CheckText(screen.ScreenText());
  screen.EncodeKey(TermKey::kUp);
  screen.TakeOutput();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {
      "\x1b[4h\xc2\x1b[\xcc\x81'",  // once sent the terminal's cursor off the row's start
      "line\r\nnext\r\n" + std::string(100, 'a') + "\r\n",
      "\x1b[1;31mred\x1b[0m\x1b[38;2;1;2;3mx\x1b[48;5;200my\x1b[m",
      "\x1b[?1049h\x1b[2J\x1b[H\x1b[10;5Hmid\x1b[?1049l",
      "\x1b[3;20r\x1b[20;1H\n\n\n\x1b[999S\x1b[999T\x1b[5L\x1b[5M\x1b[r",
      "\x1b[4h\x1b[1;70Hinsert mode text\x1b[4l\x1b[5@\x1b[3P\x1b[10X",
      "\xe6\x97\xa5\xe6\x9c\xac\x65\xcc\x81\xcc\x82\xf0\x9f\x98\x80\xc2\x85\xc2\x9b",
      "\x1b#8\x1b[?6h\x1b[?7l\x1b[1;80Hwrap\x1b[?7h\x1b[6n\x1b[c\x1b[?1h\x1b=",
      "\x1b]0;title\x07\x1bP+q\x1b\\\x1b[?25l\t\tx\b\b\x1bM\x1b"
      "D\x1b"
      "E\x1b"
      "7\x1b"
      "8",
  };
}
