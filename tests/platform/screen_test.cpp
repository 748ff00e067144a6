#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/popup.h"
#include "platform/terminal.h"

namespace {

TEST(Screen, MoveRectCopiesOverlappingRows) {
  ScreenReset();
  for (int r = 1; r <= 3; ++r)
    ScreenPut(r, 5, static_cast<unsigned char>('0' + r), 0x1F);
  ScreenMoveRect(2, 5, 3, 5, 1, 5);
  EXPECT_EQ(ScreenCell(1, 5).ch, '2');
  EXPECT_EQ(ScreenCell(2, 5).ch, '3');
  EXPECT_EQ(ScreenCell(3, 5).ch, '3');
  EXPECT_EQ(ScreenCell(1, 5).attr, 0x1F);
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
