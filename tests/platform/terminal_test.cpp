#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/signals.h"

namespace {

// A captured terminal with a clean screen, detached again afterwards.
class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    ScreenReset();
    KbdFlush();
  }
  void TearDown() override {
    TerminalCapture(nullptr);
    KbdFlush();
  }
  // What a full repaint sends for the cells written by paint.
  std::string Render(bool utf8, void (*paint)()) {
    std::string sent;
    TerminalCapture(&sent, utf8);
    paint();
    ScreenRepaint();
    return sent;
  }
};

// The main screen's frame corner and lines, a UTF-8 character and a wide one.
void PaintSample() {
  const unsigned char frame[] = {0xC9, 0xCD, 0xD1, 0xBB, 0xBA, 0xB3, 0xC7, 0xC4, 0xB6, 0xFE, 0x1A};
  for (size_t i = 0; i < sizeof frame; ++i)
    ScreenPut(1, static_cast<int>(i) + 1, frame[i], 0x07);
  ScreenPut(1, 12, 0x82, 0x07);           // e acute of code page 437
  ScreenPutChar(1, 13, 0x151, 1, 0x07);   // o double acute: no code page 437 byte
  ScreenPutChar(1, 14, 0x65E5, 2, 0x07);  // a wide character
  ScreenPut(1, 16, 'x', 0x07);
}

TEST_F(TerminalTest, AsciiTerminalGetsStandInsOneByteACell) {
  std::string sent = Render(false, PaintSample);
  EXPECT_NE(sent.find("+-++||+-+*>??"
                      "??x"),
            std::string::npos)
      << sent;
  for (char c : sent)
    EXPECT_TRUE(c == 0x1b || (c >= 0x20 && c < 0x7F)) << int(c);
  EXPECT_EQ(ScreenCell(1, 1).ch, 0xC9);  // the cells keep their bytes
}

TEST_F(TerminalTest, Utf8TerminalGetsGlyphsAndCharacters) {
  std::string sent = Render(true, PaintSample);
  EXPECT_NE(sent.find("╔═╤╗║│╟─╢■→éő日x"), std::string::npos) << sent;
  EXPECT_EQ(ScreenRowGlyphs(1, 1, 16), "╔═╤╗║│╟─╢■→éő日x");
}

TEST_F(TerminalTest, WideCharacterNeverStandsHalf) {
  ScreenPutChar(2, 10, 0x65E5, 2, 0x07);
  ScreenPut(2, 11, 'a', 0x07);  // over the right half
  EXPECT_EQ(ScreenRowText(2, 10, 11), " a");
  ScreenPutChar(2, 10, 0x65E5, 2, 0x07);
  ScreenPut(2, 10, 'b', 0x07);  // over the left half
  EXPECT_EQ(ScreenRowText(2, 10, 11), "b ");
  EXPECT_EQ(ScreenCell(2, 11).cp, 0u);
  ScreenPutChar(2, 10, 0x65E5, 2, 0x07);
  ScreenMoveRect(2, 11, 2, 20, 3, 11);  // moves the right half alone
  EXPECT_EQ(ScreenCell(3, 11).cp, 0u);
  EXPECT_EQ(ScreenCell(3, 11).ch, ' ');
  EXPECT_FALSE(ScreenPutChar(2, 80, 0x65E5, 2, 0x07));  // no room for the right half
  // A move that lands on one half: the other half, just outside the moved cells, goes too.
  ScreenPut(5, 30, 'm', 0x07);
  ScreenPutChar(4, 10, 0x65E5, 2, 0x07);
  ScreenMoveRect(5, 30, 5, 30, 4, 11);
  EXPECT_EQ(ScreenRowText(4, 10, 11), " m");
  ScreenPutChar(4, 10, 0x65E5, 2, 0x07);
  ScreenMoveRect(5, 30, 5, 30, 4, 10);
  EXPECT_EQ(ScreenRowText(4, 10, 11), "m ");
  EXPECT_EQ(ScreenCell(4, 11).cp, 0u);
}

TEST_F(TerminalTest, ChangedWideCharacterIsSentOnce) {
  std::string sent;
  TerminalCapture(&sent, true);
  ScreenUpdate();
  sent.clear();
  ScreenPutChar(5, 10, 0x65E5, 2, 0x07);
  ScreenPut(5, 12, 'y', 0x07);
  ScreenUpdate();
  // One move, then the character and the next cell with no move between (it took two cells).
  EXPECT_NE(sent.find("\x1b[5;10H\x1b[0;37;40m日y"), std::string::npos) << sent;
}

void PaintLetter() {
  ScreenPut(1, 1, 'Q', 0x07);
}

TEST_F(TerminalTest, TooSmallShowsTheSizeNoteThenTheConsole) {
  std::string sent;
  TerminalCapture(&sent, true);
  TerminalCaptureSize(80, 24);
  OnTerminalResize();
  EXPECT_FALSE(TerminalLargeEnough());
  EXPECT_NE(sent.find("Tavrix needs a terminal of 80 x 25."), std::string::npos) << sent;
  EXPECT_NE(sent.find("This one is 80 x 24."), std::string::npos) << sent;
  EXPECT_NE(sent.find("\x1b[12;"), std::string::npos) << "centred: " << sent;
  sent.clear();
  PaintLetter();
  ScreenUpdate();
  EXPECT_EQ(sent, "") << "nothing of the screen while it does not fit";

  TerminalCaptureSize(100, 30);  // larger: the whole console, top left
  OnTerminalResize();
  EXPECT_TRUE(TerminalLargeEnough());
  EXPECT_EQ(sent.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(sent.find("\x1b[1;1H\x1b[0;37;40mQ"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Tavrix needs"), std::string::npos);
}

// The last words of a program that ends while the note shows are not lost behind it.
TEST_F(TerminalTest, LeavingWhileTooSmallSendsTheRowsAsLines) {
  std::string sent;
  TerminalCapture(&sent, false);
  TerminalCaptureSize(40, 10);
  OnTerminalResize();
  const std::string first = "Tavrix \xCD", third = "FATAL:  x";
  for (size_t i = 0; i < first.size(); ++i)
    ScreenPut(1, static_cast<int>(i) + 1, static_cast<unsigned char>(first[i]), 0x07);
  for (size_t i = 0; i < third.size(); ++i)
    ScreenPut(3, static_cast<int>(i) + 1, static_cast<unsigned char>(third[i]), 0x0C);
  ScreenUpdate();
  sent.clear();
  TerminalLeave();
  EXPECT_EQ(sent, "\x1b[0m\x1b[H\x1b[2JTavrix -\r\n\r\nFATAL:  x\r\n");
  sent.clear();
  TerminalLeave();
  EXPECT_EQ(sent, "") << "once";
}

TEST_F(TerminalTest, KeysWaitWhileTooSmallButExitKeysPass) {
  std::string sent;
  TerminalCapture(&sent, true);
  TerminalCaptureSize(60, 20);
  OnTerminalResize();
  KbdInject(PlainKey('a'));
  EXPECT_FALSE(KbdKeyWaiting());
  KbdInject(ExtendedKey(80));
  KbdInject(PlainKey(27));
  KbdInject(ExtendedKey(45));
  ASSERT_TRUE(KbdKeyWaiting());
  EXPECT_EQ(KbdReadKey(), PlainKey(27));
  EXPECT_EQ(KbdReadKey(), ExtendedKey(45));
  EXPECT_FALSE(KbdKeyWaiting());

  // A reader that waits gets the held keys, in order, once the console is back.
  auto reader = std::async(std::launch::async, [] { return KbdReadKey(); });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  TerminalCaptureSize(80, 25);
  OnTerminalResize();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(reader.get(), PlainKey('a'));
  EXPECT_EQ(KbdReadKey(), ExtendedKey(80));
}

TEST(Locale, CharacterSetFromTheEnvironment) {
  struct Case {
    const char* lcAll;
    bool utf8;
  } cases[] = {
      {"C", false},
      {"POSIX", false},
      {"C.UTF-8", true},
      {"C.utf8", true},
      {"xx_YY.UTF-8", true},  // named but not installed
      {"xx_YY.ISO-8859-1", false},
  };
  const char* saved = getenv("LC_ALL");
  std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    EXPECT_EQ(LocaleIsUtf8(), c.utf8) << c.lcAll;
  }
  if (saved)
    setenv("LC_ALL", keep.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

}  // namespace

// A session's screen in place of the main one: only changed cells go out, in the session's own
// colours; the main screen stays silent meanwhile and comes back whole.
TEST_F(TerminalTest, SessionCellsSendOnlyWhatChanged) {
  std::string sent;
  TerminalCapture(&sent, true);
  std::vector<TermCell> cells(25 * 80);
  cells[0].text = "é";
  cells[0].fg = TermColor{TermColor::kIndexed, 196};
  cells[1].text = "x";
  cells[1].fg = TermColor{TermColor::kRgb, 0, 1, 2, 3};
  TerminalRenderCells(cells, 25, 80, TermCursor{0, 2, true});
  EXPECT_NE(sent.find("\x1b[0;38;5;196;49mé"), std::string::npos);
  EXPECT_NE(sent.find("38;2;1;2;3"), std::string::npos);
  sent.clear();
  cells[81].text = "y";
  TerminalRenderCells(cells, 25, 80, TermCursor{0, 2, true});
  EXPECT_EQ(sent, "\x1b[2;2H\x1b[0;39;49my\x1b[0m\x1b[1;3H\x1b[?25h");  // and the cursor back
  sent.clear();
  ScreenPut(5, 5, 'Z', 0x07);
  ScreenUpdate();
  EXPECT_EQ(sent, "");
  TerminalEndCells();
  ScreenUpdate();
  EXPECT_NE(sent.find("Z"), std::string::npos);
  EXPECT_FALSE(TerminalShowsCells());
}

// The bottom right cell is written too, with auto-wrap off around it so that the terminal does
// not scroll; a wide character that ends there as well.
TEST_F(TerminalTest, SessionCellsIncludeTheLastOne) {
  std::string sent;
  TerminalCapture(&sent, true);
  std::vector<TermCell> cells(25 * 80);
  cells[25 * 80 - 1].text = "Z";
  TerminalRenderCells(std::vector<TermCell>(25 * 80), 25, 80, TermCursor{0, 0, true});
  sent.clear();
  TerminalRenderCells(cells, 25, 80, TermCursor{0, 0, true});
  EXPECT_EQ(sent.rfind("\x1b[25;80H\x1b[0;39;49m\x1b[?7lZ\x1b[?7h", 0), 0u) << sent;
  sent.clear();
  cells[25 * 80 - 2].text = "日";
  cells[25 * 80 - 2].width = 2;
  cells[25 * 80 - 1] = TermCell{};
  cells[25 * 80 - 1].width = 0;
  TerminalRenderCells(cells, 25, 80, TermCursor{0, 0, true});
  EXPECT_NE(sent.find("\x1b[25;79H\x1b[0;39;49m\x1b[?7l日\x1b[?7h"), std::string::npos) << sent;
  TerminalEndCells();
}

// Mouse reporting and bracketed paste follow what the program asked for, the mouse in SGR form,
// and go off with the view.
TEST_F(TerminalTest, InputModesWhileSessionCellsShow) {
  const std::string off = "\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[?1006l";
  std::string sent;
  TerminalCapture(&sent, true);
  TerminalRenderCells(std::vector<TermCell>(25 * 80), 25, 80, TermCursor{0, 0, true});
  sent.clear();
  TerminalSetInputModes(1002, false);
  EXPECT_EQ(sent, off + "\x1b[?1002h\x1b[?1006h");
  sent.clear();
  TerminalSetInputModes(1002, false);
  EXPECT_EQ(sent, "") << "once";
  TerminalSetInputModes(9, true);  // a mouse mode the session screen does not report
  EXPECT_EQ(sent, off + "\x1b[?2004h");
  sent.clear();
  TerminalSetInputModes(1000, true);
  TerminalEndCells();
  EXPECT_EQ(sent, off + "\x1b[?1000h\x1b[?1006h" + off + "\x1b[?2004l" + "\x1b[0m\x1b[H\x1b[2J");
  sent.clear();
  TerminalEndCells();
  TerminalSetInputModes(0, false);
  EXPECT_EQ(sent, "");
}
