#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/popup.h"
#include "platform/terminal.h"

namespace {

// A move onto itself reads every source cell as it was before the move, whichever way it goes.
TEST(Screen, MoveRectCopiesOverlappingRows) {
  struct Case {
    const char* name;
    int top, left, bottom, right, destTop, destLeft;
    const char* rows[4];  // rows 1-4, columns 5-8, after the move
  } cases[] = {
      {"up", 2, 5, 4, 8, 1, 5, {"EFGH", "IJKL", "MNOP", "MNOP"}},
      {"down", 1, 5, 3, 8, 2, 5, {"ABCD", "ABCD", "EFGH", "IJKL"}},
      {"right along the rows", 1, 5, 4, 7, 1, 6, {"AABC", "EEFG", "IIJK", "MMNO"}},
      {"left along the rows", 1, 6, 4, 8, 1, 5, {"BCDD", "FGHH", "JKLL", "NOPP"}},
      {"down and right", 1, 5, 3, 7, 2, 6, {"ABCD", "EABC", "IEFG", "MIJK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenReset();
    for (int r = 1; r <= 4; ++r)
      for (int col = 5; col <= 8; ++col)
        ScreenPut(r, col, static_cast<unsigned char>('A' + (r - 1) * 4 + (col - 5)), 0x1F);
    ScreenMoveRect(c.top, c.left, c.bottom, c.right, c.destTop, c.destLeft);
    for (int r = 1; r <= 4; ++r)
      EXPECT_EQ(ScreenRowText(r, 5, 8), c.rows[r - 1]) << "row " << r;
    EXPECT_EQ(ScreenCell(1, 5).attr, 0x1F);
  }
}

TEST(Screen, OutsideWritesAreIgnored) {
  ScreenReset();
  ScreenPut(0, 1, 'x', 7);
  ScreenPut(26, 1, 'x', 7);
  ScreenPut(1, 81, 'x', 7);
  ScreenFill(24, 79, 30, 90, '#', 7);
  EXPECT_EQ(ScreenCell(25, 80).ch, '#');
  EXPECT_EQ(ScreenRowText(1), std::string(80, ' '));
}

TEST(Screen, PopUpCoversOnlyForItsThread) {
  ScreenReset();
  ScreenPut(1, 1, 'b', 7);
  ASSERT_EQ(VioPopUp(VP_NOWAIT | VP_TRANSPARENT), 0);
  EXPECT_EQ(ScreenCell(1, 1).ch, 'b');  // transparent keeps what was shown
  ScreenPut(1, 1, 'p', 7);
  std::thread other([] {
    EXPECT_EQ(ScreenCell(1, 1).ch, 'b');
    ScreenPut(2, 1, 'o', 7);
    EXPECT_NE(VioPopUp(VP_NOWAIT), 0);  // one pop-up at a time
    EXPECT_TRUE(PopUpBlocksOthers());
  });
  other.join();
  EXPECT_EQ(ScreenCell(2, 1).ch, 'o');  // the screen beneath shows through, live
  EXPECT_EQ(ScreenCell(1, 1).ch, 'p');
  EXPECT_EQ(VioEndPopUp(), 0);
  EXPECT_EQ(ScreenCell(1, 1).ch, 'b');
  EXPECT_EQ(ScreenCell(2, 1).ch, 'o');
  ASSERT_EQ(VioPopUp(VP_NOWAIT | VP_OPAQUE), 0);
  EXPECT_EQ(ScreenCell(1, 1).ch, ' ');
  VioEndPopUp();
}

TEST(Terminal, RepaintSendsEveryCellAgain) {
  std::string sent;
  TerminalCapture(&sent);
  ScreenReset();
  ScreenPut(3, 7, 'x', 0x1E);
  ScreenUpdate();
  sent.clear();
  ScreenUpdate();
  EXPECT_EQ(sent, "");  // nothing changed, nothing sent
  ScreenRepaint();
  TerminalCapture(nullptr);
  EXPECT_EQ(sent.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u) << "starts on a cleared terminal";
  EXPECT_NE(sent.find("\x1b[0;93;44mx"), std::string::npos);
  // Every cell but the last one of the bottom row, which is never written.
  size_t blanks = static_cast<size_t>(std::count(sent.begin(), sent.end(), ' '));
  EXPECT_EQ(blanks, static_cast<size_t>(kScreenRows * kScreenCols - 2));
}

TEST(Terminal, AttributeSequences) {
  EXPECT_EQ(AttributeSequence(0x07), "\x1b[0;37;40m");
  EXPECT_EQ(AttributeSequence(0x0C), "\x1b[0;91;40m");  // light red
  EXPECT_EQ(AttributeSequence(0x01), "\x1b[0;34;40m");  // blue
  EXPECT_EQ(AttributeSequence(0x8C), "\x1b[0;91;40;5m");
  EXPECT_EQ(AttributeSequence(0x1E), "\x1b[0;93;44m");  // yellow on blue
}

}  // namespace
