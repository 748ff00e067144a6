/*
 * Checks the console layer by writing through it and reading back the screen cells, cursor and
 * attribute it leaves, and by injecting keys for it to read. Screen and console state are global,
 * so the fixture blanks the screen and sets a known attribute before a test. Positions are
 * 1-based: the cursor calls take column then row, the screen readers row then column.
 */
#include "common/console.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    ScreenReset();
    ConSetAttr(0x07);
  }
};

TEST_F(ConsoleTest, ControlCharacters) {
  ConGotoXY(5, 3);
  // "ab" fills columns 5 and 6, CR returns to column 1 for "c", and LF starts row 4 at column 1.
  // BS then steps back over "d", so "e" replaces it and the cursor ends at column 2.
  ConPuts("ab\rc\nd\be");
  EXPECT_EQ(ScreenRowText(3, 1, 6), "c   ab");
  EXPECT_EQ(ScreenRowText(4, 1, 2), "e ");
  EXPECT_EQ(ConWhereX(), 2);
  EXPECT_EQ(ConWhereY(), 4);
}

TEST_F(ConsoleTest, OtherControlBytesAreGlyphs) {
  ConGotoXY(1, 1);
  ConPutch(0x1B);
  ConPutch(0x1A);
  EXPECT_EQ(ScreenCell(1, 1).ch, 0x1B);
  EXPECT_EQ(ScreenCell(1, 2).ch, 0x1A);
}

TEST_F(ConsoleTest, WrapAndScrollAtTheBottom) {
  ConGotoXY(1, 1);
  ConPuts("top");
  ConGotoXY(79, 25);
  ConPuts("xy");  // fills the last row without scrolling
  EXPECT_EQ(ScreenRowText(1, 1, 3), "top");
  ConPuts("z");  // past column 80: wraps and scrolls
  EXPECT_EQ(ScreenRowText(1, 1, 3), "   ");
  EXPECT_EQ(ScreenRowText(24, 79, 80), "xy");
  EXPECT_EQ(ScreenCell(25, 1).ch, 'z');
}

TEST_F(ConsoleTest, ColorKeepsBackgroundAndTakesBlink) {
  ConTextBackground(1);
  ConTextColor(12);
  EXPECT_EQ(ConGetAttr(), 0x1C);
  // 12 + 128 is 0x8C: color 0x0C and blink 0x80, joined with background 0x10 to 0x9C.
  ConTextColor(12 + 128);
  EXPECT_EQ(ConGetAttr(), 0x9C);
  // The high 1 in the result is the background set above, not the one in the argument. Blink goes
  // out because 0x13 lacks bit 0x80.
  ConTextColor(0x13);  // only the low four bits and the blink bit count
  EXPECT_EQ(ConGetAttr(), 0x13);
  ConGotoXY(1, 1);
  ConPutch('x');
  EXPECT_EQ(ScreenCell(1, 1).attr, 0x13);
}

TEST_F(ConsoleTest, ClearUsesCurrentAttribute) {
  ConTextColor(8);
  ConClear();
  EXPECT_EQ(ScreenCell(25, 80).attr, 0x08);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
}

TEST_F(ConsoleTest, NoteAndRestore) {
  ConGotoXY(10, 10);
  ConTextColor(3);
  ConsoleMark m = ConNote();
  ConGotoXY(1, 1);
  ConTextColor(5);
  ConRestore(m);
  EXPECT_EQ(ConWhereX(), 10);
  EXPECT_EQ(ConWhereY(), 10);
  EXPECT_EQ(ConGetAttr() & 0x0F, 3);
}

TEST_F(ConsoleTest, ExtendedKeyComesAsZeroThenScan) {
  // A key left in the queue would be read before the injected ones.
  KbdFlush();
  KbdInject(ExtendedKey(72));
  KbdInject(PlainKey('a'));
  EXPECT_TRUE(ConKeyWaiting());
  EXPECT_EQ(ConGetKey(), 0);
  EXPECT_EQ(ConGetKey(), 72);
  EXPECT_EQ(ConGetKey(), 'a');
  EXPECT_FALSE(ConKeyWaiting());
}

TEST_F(ConsoleTest, UserTextTakesUtf8CharactersSystemTextKeepsBytes) {
  ConGotoXY(1, 1);
  ConPuts("\xC4\xB3");  // frame bytes: two glyphs, though they would be UTF-8
  // The two frame bytes, "été", two bars, the double-width character and the single byte take 2 +
  // 3 + 2 + 2 + 1 = 10 columns.
  ConPutsUser("\xC3\xA9t\xC3\xA9|\xE6\x97\xA5|\xFE");
  EXPECT_EQ(ScreenCell(1, 1).ch, 0xC4);
  EXPECT_EQ(ScreenCell(1, 2).ch, 0xB3);
  EXPECT_EQ(ScreenRowGlyphs(1, 1, 12), "─│été|日|■  ");
  EXPECT_EQ(ScreenCell(1, 3).ch, 0x82);  // é has a code page 437 byte: stored as that byte
  EXPECT_EQ(ConWhereX(), 11);            // the wide character took two columns
}

TEST_F(ConsoleTest, WideCharacterWrapsWhole) {
  // One column is left but two are needed, so column 80 stays blank and the character opens row 4.
  ConGotoXY(80, 3);
  ConPutsUser("\xE6\x97\xA5");
  EXPECT_EQ(ScreenCell(3, 80).ch, ' ');
  EXPECT_EQ(ScreenRowGlyphs(4, 1, 2), "日");
  EXPECT_EQ(ConWhereX(), 3);
  EXPECT_EQ(ConWhereY(), 4);
}

}  // namespace
