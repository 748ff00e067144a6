/*
 * Draws the program's full-screen frame with Image() and reads it back cell by cell. The clock is
 * faked, so the date and time on the panel are known. Text is compared by row and column range,
 * colours by the low four bits of a cell's attribute, with a scheme whose slots are told apart by
 * number.
 */
#include <gtest/gtest.h>

#include "common/console.h"
#include "common/support_api.h"
#include "platform/screen.h"
#include "tests/fixture.h"

extern "C" void Image(const ColorScheme* scheme, const char* version);

namespace {

// A scheme whose slots all differ, so each cell tells which slot painted it.
ColorScheme Distinct() {
  ColorScheme s = kDefaultScheme;
  s.border = 1;
  s.id = 2;
  s.date = 3;
  s.statusDim = 4;
  s.statusBright = 5;
  s.infoBar = 6;
  return s;
}

// Returns n copies of one character. As a std::string it can be joined with + to the literals
// around it.
std::string R(unsigned char ch, int n) {
  return std::string(static_cast<size_t>(n), static_cast<char>(ch));
}

TEST(Image, FrameTextsAndColours) {
  FakeClock clock(2026, 12, 22, 9, 7);  // a Tuesday
  ScreenReset();
  ColorScheme s = Distinct();
  Image(&s, "1.20");
  // The pieces add up to the 79 columns: 1 + 62 + 1 + 14 + 1. That puts the junction in column 64,
  // the same column as the separators in rows 2 and 3 and the junction in row 4.
  EXPECT_EQ(ScreenRowText(1, 1, 79), "\xC9" + R(0xCD, 62) + "\xD1" + R(0xCD, 14) + "\xBB");
  EXPECT_EQ(ScreenRowText(2, 1, 79),
            "\xBA" + R(' ', 62) + "\xB3 Tavrix/2 486" + R(' ', 1) + "\xBA");
  EXPECT_EQ(ScreenRowText(3, 64, 79), "\xB3 v1.20" + R(' ', 8) + "\xBA");
  EXPECT_EQ(ScreenRowText(4, 1, 79),
            "\xCC" + R(0xCD, 29) + "\xCB" + R(0xCD, 32) + "\xCF" + R(0xCD, 14) + "\xB9");
  EXPECT_EQ(ScreenRowText(5, 1, 31), "\xBA Tuesday, December 22, 2026  \xBA");
  EXPECT_EQ(ScreenRowText(6, 13, 19), " 09:07 ");
  EXPECT_EQ(ScreenRowText(9, 1, 31), "\xBA  PM  : 000/000    AT : 000  \xBA");
  EXPECT_EQ(ScreenRowText(10, 1, 31), "\xBA  OS2 : 000/000   GEN : 000  \xBA");
  EXPECT_EQ(ScreenRowText(11, 1, 31), "\xBA  VDM : 000/000   TOT : 000  \xBA");
  EXPECT_EQ(ScreenRowText(12, 1, 79), "\xCC" + R(0xCD, 29) + "\xCA" + R(0xCD, 47) + "\xB9");
  EXPECT_EQ(
      ScreenRowText(13, 1, 79),
      "\xBA QUEUE  SESSION INFO  PROGRAM & OPTIONS                             Status   \xBA");
  EXPECT_EQ(ScreenRowText(14, 1, 79), "\xC7" + R(0xC4, 77) + "\xB6");
  for (int r = 15; r <= 24; ++r)
    EXPECT_EQ(ScreenRowText(r, 1, 79), "\xBA" + R(' ', 77) + "\xBA");
  EXPECT_EQ(ScreenRowText(25, 1, 79), "\xC8" + R(0xCD, 77) + "\xBC");
  EXPECT_EQ(ScreenRowText(1, 80, 80), " ");  // column 80 is only cleared

  // Sample cells with the slot number expected from Distinct(). The last one, row 2 column 40, is
  // blank inside the frame and still carries the border colour.
  struct Colour {
    int row, col;
    uint16_t color;
  } colours[] = {
      {1, 1, 1},  {25, 79, 1}, {14, 40, 1}, {2, 66, 2},  {3, 67, 2},
      {5, 10, 3}, {6, 14, 3},  {9, 4, 4},   {9, 13, 4},  {10, 20, 4},
      {9, 10, 5}, {11, 26, 5}, {13, 3, 6},  {13, 72, 6}, {2, 40, 1},
  };
  for (const auto& c : colours)
    EXPECT_EQ(ScreenCell(c.row, c.col).attr & 0x0F, c.color) << c.row << "," << c.col;
  // The cursor is left in the bottom right corner, with the border colour still set.
  EXPECT_EQ(ConWhereX(), 80);
  EXPECT_EQ(ConWhereY(), 25);
  EXPECT_EQ(ConGetAttr() & 0x0F, 1);
}

TEST(Image, LongestDateFillsThePanel) {
  FakeClock clock(1994, 9, 28, 0, 0);  // a Wednesday
  ScreenReset();
  ColorScheme s = Distinct();
  Image(&s, "1.20");
  // The text is 29 characters long, exactly columns 2 to 30 between the panel's two borders.
  EXPECT_EQ(ScreenRowText(5, 2, 30), "Wednesday, September 28, 1994");
}

TEST(Image, NeverScrolls) {
  FakeClock clock(2026, 1, 1, 0, 0);
  ScreenReset();
  // Marks the top left corner. Had the screen moved up one row, row 2's side border would stand
  // there instead of the corner 0xC9, and the bottom corner 0xC8 would have left row 25.
  ScreenPut(1, 1, 'X', 7);
  ColorScheme s = kDefaultScheme;
  Image(&s, "1.20");
  EXPECT_EQ(ScreenCell(1, 1).ch, 0xC9);
  EXPECT_EQ(ScreenCell(25, 1).ch, 0xC8);
}

}  // namespace
