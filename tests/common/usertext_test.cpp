#include "common/usertext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserText, CellsAndFit) {
  struct Case {
    const char* name;
    std::string text;
    int cells;
    int room;
    size_t fit;  // bytes that fit in room cells
  } cases[] = {
      {"ASCII", "abc", 3, 2, 2},
      {"accented letters", "\xC3\xA9t\xC3\xA9.sh", 6, 2, 3},     // été.sh
      {"wide characters", "\xE6\x97\xA5\xE6\x9C\xAC", 4, 3, 3},  // 日本: half of one never fits
      {"code page 437 bytes", "\xFE\xC4\xB3", 2, 2, 3},          // 0xFE, then the pair U+0133
      {"cut sequence", "a\xE6\x97", 3, 2, 2},                    // bytes left over are glyphs
      {"combining mark stays bytes", "e\xCC\x81", 3, 3, 3},
      {"C1 control stays bytes", "\xC2\x9B", 2, 1, 1},
      {"empty", "", 0, 5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserTextCells(c.text), c.cells) << c.name;
    EXPECT_EQ(UserTextFit(c.text, c.room), c.fit) << c.name;
  }
}

TEST(UserText, Units) {
  std::string text = "a\xC3\xA9\xE6\x97\xA5\xFF";
  TextUnit a = UserUnitAt(text, 0), e = UserUnitAt(text, 1), wide = UserUnitAt(text, 3),
           byte = UserUnitAt(text, 6);
  EXPECT_EQ(a.cp, 0u);
  EXPECT_EQ(e.bytes, 2u);
  EXPECT_EQ(e.cp, 0xE9u);
  EXPECT_EQ(wide.cells, 2);
  EXPECT_EQ(byte.bytes, 1u);
  EXPECT_EQ(byte.cp, 0u);
}

}  // namespace
