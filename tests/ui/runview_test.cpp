#include "ui/runview.h"

#include <gtest/gtest.h>

#include "platform/terminal.h"
#include "terminals/sessionscreen.h"
#include "tests/ui/uitest.h"

namespace {

constexpr Key Left = ExtendedKey(75), Right = ExtendedKey(77), Esc = PlainKey(27);

// The kept-run view as the terminal showed it just before it was left: what it sent, up to the
// clearing as it is left, drawn by a terminal of 80 x 25.
class RunViewTest : public UiTest {
 protected:
  void TearDown() override {
    TerminalCapture(nullptr);
    UiTest::TearDown();
  }
  void Show(const std::string& text, std::initializer_list<Key> keys) {
    WriteFile("run.txt", text);
    Keys(keys);
    std::string sent;
    TerminalCapture(&sent, true);
    ASSERT_TRUE(ShowKeptRun("run.txt", "Queue #001 x"));
    TerminalCapture(nullptr);
    const std::string clear = "\x1b[0m\x1b[H\x1b[2J";  // as the view opens, and as it is left
    size_t left = sent.find(clear, sent.find(clear) + 1);
    ASSERT_NE(left, std::string::npos);
    sent.resize(left);
    screen.Feed(sent.data(), sent.size());
  }
  std::string Cell(int row, int col) { return screen.CellAt(row, col).text; }
  std::string Status() {
    std::string s;
    for (int c = 0; c < SessionScreen::kCols; ++c)
      s += Cell(24, c).empty() ? " " : Cell(24, c);
    return s;
  }
  SessionScreen screen;
};

std::string Digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += static_cast<char>('0' + i % 10);
  return s;
}

TEST_F(RunViewTest, JoinedCharactersShowAsTheLiveViewShowsThem) {
  Show("e\xcc\x81 \xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9 \xf0\x9f\x87\xab\xf0\x9f\x87\xb7\n",
       {Esc});
  EXPECT_EQ(Cell(0, 0), "e\xcc\x81");
  EXPECT_EQ(Cell(0, 2), "\xf0\x9f\x91\xa8\xe2\x80\x8d");
  EXPECT_EQ(Cell(0, 4), "\xf0\x9f\x91\xa9");
  EXPECT_EQ(Cell(0, 7), "\xf0\x9f\x87\xab");
  EXPECT_EQ(Cell(0, 8), "\xf0\x9f\x87\xb7");
  EXPECT_EQ(Status().find("columns"), std::string::npos) << "nothing to scroll sideways";
}

// Left and Right move by a quarter of the view, never past the widest line's end or its start.
TEST_F(RunViewTest, WideLinesScrollSideways) {
  Show(Digits(130) + "\nshort\n", {Right, Right, Right, Left, Esc});
  EXPECT_EQ(Cell(0, 0), "0") << "column 31 of the text";
  EXPECT_EQ(Cell(0, 79), "9");
  EXPECT_EQ(Cell(1, 0), " ") << "a short line is blank there";
  EXPECT_NE(Status().find("columns 31-110 of 130"), std::string::npos) << Status();
}

TEST_F(RunViewTest, SidewaysStopsAtBothEnds) {
  Show(Digits(100) + "\n", {Left, Right, Right, Esc});
  EXPECT_EQ(Cell(0, 0), "0") << "column 21: the end of the line shows at the right";
  EXPECT_EQ(Cell(0, 79), "9");
  EXPECT_NE(Status().find("columns 21-100 of 100"), std::string::npos) << Status();
}

}  // namespace
