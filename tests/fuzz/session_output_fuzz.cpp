// A program's output into a session screen: the screen and the transcript stay whole, and no
// control byte reaches the text.
#include <string>

#include "platform/bytes.h"
#include "terminals/sessionscreen.h"

namespace {

void Check(bool ok) {
  if (!ok)
    __builtin_trap();
}

void CheckText(const std::string& text) {
  for (unsigned char c : Bytes(text))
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
