/*
 * Paints two dates onto a reset screen and reads back their text, place and colour.
 */
#include "ui/clockface.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "common/text.h"
#include "platform/screen.h"
#include "tests/queue/duetimes.h"

namespace {

TEST(ClockDisplay, DateCentredOnColumn16) {
  ScreenReset();
  colorScheme.date = 14;
  PaintClock(LocalMinute(1994, 9, 28, 7, 5));
  EXPECT_EQ(DateLine(LocalMinute(1994, 9, 28, 7, 5)), "Wednesday, September 28, 1994");
  EXPECT_EQ(ScreenRowText(5, 2, 30), "Wednesday, September 28, 1994");
  EXPECT_EQ(ScreenRowText(6, 14, 18), "07:05");
  EXPECT_EQ(ScreenCell(5, 2).attr & 0x0F, 14);
  PaintClock(LocalMinute(2026, 5, 1, 23, 59));  // shorter: the old text is blanked
  std::string row = ScreenRowText(5, 2, 30);
  // The 29 columns of the old date now hold 20 characters, with four blanks before and five after.
  EXPECT_EQ(row, "    Friday, May 01, 2026     ");
}

}  // namespace
