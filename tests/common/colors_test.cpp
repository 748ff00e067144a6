/*
 * Pins the values of two built-in color schemes slot by slot, the byte form of a scheme in the
 * settings file, and a sample of color names.
 */
#include "common/colors.h"

#include <gtest/gtest.h>

namespace {

TEST(Colors, DefaultsAndMono) {
  const uint16_t defaults[] = {8, 12, 15, 15, 15, 15, 15, 15, 12, 9,
                               9, 15, 15, 15, 15, 10, 12, 12, 10};
  ColorScheme d = kDefaultScheme, m = kMonoScheme;
  for (size_t i = 0; i < kSchemeSlots; ++i) {
    EXPECT_EQ(SchemeSlot(d, i), defaults[i]) << i;
    EXPECT_EQ(SchemeSlot(m, i), 7) << i;
  }
  EXPECT_EQ(d.pause, 12);
  EXPECT_EQ(d.macroChk, 10);
}

TEST(Colors, SettingsFileLayout) {
  ColorScheme s = kDefaultScheme;
  s.border = 0x0102;
  s.macroChk = 3;
  // Slots are 16 bits wide, low byte first, so 0x0102 gives 02 01. macroChk is at index 18 of the
  // scheme, hence at bytes 36 and 37.
  auto bytes = SchemeToBytes(s);
  EXPECT_EQ(bytes[0], 0x02);
  EXPECT_EQ(bytes[1], 0x01);
  EXPECT_EQ(bytes[36], 3);
  EXPECT_EQ(bytes[37], 0);
  ColorScheme back = SchemeFromBytes(bytes);
  EXPECT_EQ(SchemeToBytes(back), bytes);
}

TEST(Colors, Names) {
  EXPECT_STREQ(ColorName(0), "Black");
  EXPECT_STREQ(ColorName(7), "LightGray");
  EXPECT_STREQ(ColorName(13), "LightMagenta");
  EXPECT_STREQ(ColorName(15), "White");
}

}  // namespace
