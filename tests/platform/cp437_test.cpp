#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8OrCp437, KeepsUtf8AndShowsOtherBytesAsTheirGlyphs) {
  struct {
    std::string bytes;
    bool controlGlyphs;
    std::string expected;
  } cases[] = {
      {"plain text", false, "plain text"},
      {"\xFE", false, "\u25A0"},  // ■
      {"\xB0\xB1\xB2\xDB", false, "\u2591\u2592\u2593\u2588"},
      {"\xCD\xBB", false, "\u037B"},                        // valid UTF-8 wins over the code page
      {"\xC3\xA9t\xC3\xA9.sh", false, "\u00E9t\u00E9.sh"},  // été.sh stays
      {"\xE2\x82\xAC \xF0\x9F\x99\x82", false, "\u20AC \U0001F642"},
      {"\xC3", false, "\u251C"},  // a sequence cut short
      {"\xC3(", false, "\u251C("},
      {"\xC0\xAF", false, "\u2514\u00BB"},                      // overlong "/"
      {"\xED\xA0\x80", false, "\u03C6\u00E1\u00C7"},            // a surrogate
      {"\xF4\x90\x80\x80", false, "\u2320\u00C9\u00C7\u00C7"},  // above U+10FFFF
      {"a\x1B[2Jb\r\x07", false, "a\x1B[2Jb\r\x07"},
      {"a\x1B[2Jb\r\x07", true, "a\u2190[2Jb\u266A\u2022"},
      {"tab\there\n", true, "tab\there\n"},
      {"\x7F\xC2\x9B", true, "\u2302\u252C\u00A2"},  // DEL and the C1 CSI
      {"\xC2\xA0", true, "\u00A0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utf8OrCp437(c.bytes, c.controlGlyphs), c.expected) << c.bytes;
}

}  // namespace
