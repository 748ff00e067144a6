/*
 * Fixes the byte format of requests and the two ways of splitting them into fields at 0xFA. The
 * expected texts are written out byte by byte, so a changed separator or end mark shows up here.
 */
#include "common/wire.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

TEST(Wire, FieldSplitters) {
  // With empty fields kept, a closing separator adds one more field and empty text still gives
  // one; with them dropped, both add nothing.
  struct {
    std::string text;
    Fields keeping, dropping;
  } cases[] = {
      {"", {""}, {}},
      {"a", {"a"}, {"a"}},
      {"\xFA", {"", ""}, {}},
      {"a\xFA\xFA"
       "b",
       {"a", "", "b"},
       {"a", "b"}},
      {"\xFE"
       "SET\xFA"
       "1\xFA"
       "X\xFA",
       {"\xFE"
        "SET",
        "1", "X", ""},
       {"\xFE"
        "SET",
        "1", "X"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldsKeepingEmpty(c.text), c.keeping) << c.text;
    EXPECT_EQ(FieldsDroppingEmpty(c.text), c.dropping) << c.text;
  }
}

TEST(Wire, RequestsAsTheServerReadsThem) {
  EXPECT_EQ(SetRequest(kSetStop, NumberTarget("12")),
            "\xFE"
            "SET\xFA"
            "3\xFA"
            "12\xF8");
  // The target for all brings its own 0xFE marks, where a number ends in 0xF8.
  EXPECT_EQ(SetRequest(kSetRelease, kAllTarget),
            "\xFE"
            "SET\xFA"
            "0\xFA\xFE"
            "ALL\xFE");
  // An empty last argument leaves out its separator too.
  EXPECT_EQ(SessionRequestText("OUTPUT", "7", ""),
            "\xFE"
            "TTY\xFA"
            "OUTPUT\xFA"
            "7");
  EXPECT_EQ(SessionRequestText("SCREEN", "7", "C"),
            "\xFE"
            "TTY\xFA"
            "SCREEN\xFA"
            "7\xFA"
            "C");
  EXPECT_EQ(AtRemoveRequest("ab12"),
            "\xFE"
            "ATRM\xFA"
            "ab12");
}

}  // namespace
