/*
 * Holds the UTF-8 helpers to their edge cases: DecodeUtf8 against a table of good and malformed
 * sequences, CharCells by the cells a character takes, and AppendUtf8 by a round trip back through
 * DecodeUtf8.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, Decode) {
  struct Case {
    const char* name;
    std::string bytes;
    // Bytes the sequence takes; 0 stands for no multi-byte sequence, so plain ASCII gives 0 just
    // as broken input does.
    size_t length;
    char32_t cp;
  } cases[] = {
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE6\x97\xA5", 3, 0x65E5},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"frame bytes that happen to be a pair", "\xC4\xB3", 2, 0x133},
      {"ASCII is no sequence", "a", 0, 0},
      {"stray continuation", "\xA9", 0, 0},
      {"cut sequence", "\xE6\x97", 0, 0},
      {"lead without continuation", "\xC3 ", 0, 0},
      {"overlong slash", "\xC0\xAF", 0, 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"code page 437 byte", "\xFE", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, 0, cp), c.length) << c.name;
    if (c.length) {
      EXPECT_EQ(cp, c.cp) << c.name;
    }
  }
}

TEST(Utf8, CellsAndEncoding) {
  EXPECT_EQ(CharCells(0xE9), 1);
  EXPECT_EQ(CharCells(0x65E5), 2);  // CJK
  EXPECT_EQ(CharCells(0x301), 0);   // combining acute accent
  EXPECT_EQ(CharCells(0x9B), -1);   // C1 control: must never reach a terminal
  // One character for each encoded length, one to four bytes.
  for (char32_t cp : {char32_t{0x41}, char32_t{0xE9}, char32_t{0x2550}, char32_t{0x1F600}}) {
    std::string out;
    AppendUtf8(out, cp);
    char32_t back = 0;
    size_t length = DecodeUtf8(out, 0, back);
    // DecodeUtf8 gives 0 for ASCII, so 0x41 is compared by its single byte instead of by back.
    EXPECT_EQ(length, cp < 0x80 ? 0 : out.size());
    EXPECT_EQ(cp < 0x80 ? static_cast<char32_t>(out[0]) : back, cp);
  }
}

}  // namespace
