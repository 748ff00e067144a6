/*
 * Checks how the log's bytes become text for a terminal, where its last lines begin, and what
 * happens without a log.
 */
#include "tools/logview.h"

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace {

// CR LF becomes a plain line end and valid UTF-8 stays, while other bytes and control codes turn
// into visible characters.
TEST(LogView, LineEndsAndCodePageBytes) {
  EXPECT_EQ(LogText("12/22/126 08:00 Launching #001 \xFE\r\nsecond\r\n"),
            "12/22/126 08:00 Launching #001 \u25A0\nsecond\n");
  EXPECT_EQ(LogText("\xC3\xA9t\xC3\xA9.sh\r\n"), "\u00E9t\u00E9.sh\n");  // user data in UTF-8
  EXPECT_EQ(LogText("cut\r"), "cut\u266A");  // a lone CR shows, it does not move the cursor
  EXPECT_EQ(LogText("\x1B]0;x\x07"), "\u2190]0;x\u2022");
}

TEST(LogView, LastLines) {
  struct {
    std::string bytes;
    size_t count;
    std::string expected;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", 2, "b\r\nc\r\n"},
      {"a\r\nb\r\nc\r\n", 3, "a\r\nb\r\nc\r\n"},
      {"a\r\nb\r\nc\r\n", 9, "a\r\nb\r\nc\r\n"},
      {"a\r\nb\r\nc", 1, "c"},  // a last line still being written counts
      {"a\r\nb\r\n", 0, ""},
      {"", 3, ""},
      {"\r\n\r\nx\r\n", 2, "\r\nx\r\n"},
  };
  // LastLinesStart returns an offset into the bytes; asking for more lines than there are gives
  // the whole text.
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes.substr(LastLinesStart(c.bytes, c.count)), c.expected)
        << c.bytes << " " << c.count;
  }
}

TEST(LogView, MissingLogFile) {
  // A fresh directory holds no log, so ShowLog must return 1.
  InTempDir dir;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowLog("", std::nullopt, false), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no log file Tavrix.LOG"),
            std::string::npos);
}

}  // namespace
