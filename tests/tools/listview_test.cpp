/*
 * Checks how the server's replies to a list request become a table or JSON. Each reply is a kind
 * letter or word and its fields, joined by FA; the closing reply carries the server's time, from
 * which the time left is counted. The tests feed such replies to ListTable and ListJson and
 * compare the text, with bytes outside UTF-8, overlong fields and the paused state among the
 * inputs.
 */
#include "tools/listview.h"

#include <gtest/gtest.h>

namespace {

const std::string FA = "\xFA";
// The literal is split because E is a hex digit: in "\xFEEOD" the escape would swallow the E.
const std::string kEnd = "2026-12-22 08:00:30" + FA +
                         "\xFE"
                         "EOD"
                         "\xFE";

// A started minute counts as whole: 08:00:01 to 11:12 is 3h 11m 59s and gives "in 3h 12m". Once
// days appear, hours and minutes are written even when 0. An empty or impossible date on either
// side gives "never".
TEST(TimeLeft, WholeMinutesRoundedUp) {
  struct {
    const char* now;
    const char* due;
    const char* expected;
  } cases[] = {
      {"2026-12-22 08:00:30", "2026-12-22 08:01", "in 1m"},
      {"2026-12-22 08:00:00", "2026-12-22 08:01", "in 1m"},
      {"2026-12-22 08:00:00", "2026-12-22 11:12", "in 3h 12m"},
      {"2026-12-22 08:00:01", "2026-12-22 11:12", "in 3h 12m"},
      {"2026-12-31 23:59:59", "2027-01-02 00:05", "in 1d 0h 6m"},
      {"2027-02-28 12:00:00", "2027-03-01 12:00", "in 1d 0h 0m"},  // not a leap year
      {"2028-02-28 12:00:00", "2028-03-01 12:00", "in 2d 0h 0m"},
      {"2026-12-22 08:00:30", "", "never"},
      {"", "2026-12-22 08:01", "never"},
      {"2026-12-22 08:00:30", "2026-02-30 08:01", "never"},
      // Other forms than the server's read as scanf reads them.
      {"2026-12-22 8:00:30", "2026-12-22 8:01", "in 1m"},
      {"2026-12-22 08:00:30", "2026-12-22 08:0x", "never"},
      {"2026-12-22 08:00:30 ", "2026-12-22 08:01", "never"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TimeLeft(c.now, c.due), c.expected) << c.now << " " << c.due;
}

TEST(ListView, TableRows) {
  // Q is a queue entry, D the seconds its last run took, matched by number, and A an AT entry. The
  // digit after the number is the state: 1 Ready, 2 Running, 4 Skipped.
  std::vector<std::string> replies = {
      "Q" + FA + "001" + FA + "2" + FA + "2026-12-22 11:12" + FA + "2026-12-22 08:00:00" + FA +
          "3" + FA + "backup.sh" + FA + "--full",
      "D" + FA + "001" + FA + "75",  // its last run took this long
      "Q" + FA + "002" + FA + "4" + FA + FA + FA + FA + "\xC3\xA9t\xC3\xA9.sh" + FA + "\xFE\x1B",
      "A" + FA + "001" + FA + "1" + FA + "12/22/126" + FA + "09:00" + FA + "2026-12-22 09:00" + FA +
          "Y.EXE" + FA + " ",
      "A" + FA + "002" + FA + "1" + FA + "1/5/95" + FA + "9:05" + FA + FA + "Z.EXE" + FA + "a",
      kEnd};
  // 75 seconds show as 1m 15s, and from 08:00:30 to 11:12 is 3h 12m rounded up. Valid UTF-8 passes
  // unchanged, while the bytes FE and 1B become their code page 437 characters. The AT entry
  // without a due time keeps its date as it was sent.
  EXPECT_EQ(
      ListTable(replies),
      "NO   STATE    NEXT DUE          LEFT            LAST START           RC   TOOK     PROGRAM\n"
      "001  Running  2026-12-22 11:12  in 3h 12m       2026-12-22 08:00:00  3    1m 15s   "
      "backup.sh --full\n"
      "002  Skipped  never             never           -                    -    -        "
      "\u00E9t\u00E9.sh "
      "\u25A0\u2190\n"
      "AT entries:\n"
      "NO   STATE    RUN AT            LEFT            PROGRAM\n"
      "001  Ready    2026-12-22 09:00  in 1h 0m        Y.EXE\n"
      "002  Ready    1/5/95 9:05       never           Z.EXE a\n");
}

TEST(ListView, JsonFields) {
  // Only the separators before the arguments split the reply; a later one belongs to them and is
  // shown as a middle dot.
  std::vector<std::string> replies = {"Q" + FA + "001" + FA + "1" + FA + "2026-12-22 08:01" + FA +
                                          "2026-12-21 08:00:00" + FA + "0" + FA + "a\"b\\.sh" + FA +
                                          "x" + FA + "y\x01",  // a separator inside the arguments
                                      "D" + FA + "001" + FA + "12",
                                      "A" + FA + "003" + FA + "5" + FA + "12/22/126" + FA +
                                          "07:00" + FA + FA + "\x8E.EXE" + FA + " ",
                                      kEnd};
  // secondsLeft is exact, 30, where timeLeft rounds up to 1m. The year in 12/22/126 counts from
  // 1900 and gives 2026. With no due time the entry has "never" and -1, and arguments of a single
  // blank come out empty.
  EXPECT_EQ(
      ListJson(replies),
      "[{\"formatVersion\":2,\"kind\":\"entry\",\"number\":1,\"state\":\"Ready\",\"nextDue\":"
      "\"2026-12-22 08:01\","
      "\"timeLeft\":\"in 1m\",\"secondsLeft\":30,\"lastStart\":\"2026-12-21 08:00:00\","
      "\"lastRc\":0,\"lastDurationSeconds\":12,\"program\":\"a\\\"b\\\\.sh\",\"arguments\":"
      "\"x\u00B7y\\u0001\",\"paused\":false},\n"
      " {\"formatVersion\":2,\"kind\":\"at\",\"number\":3,\"state\":\"Ended\","
      "\"atDate\":\"2026-12-22\",\"atTime\":\"07:00\",\"nextDue\":\"\",\"timeLeft\":\"never\","
      "\"secondsLeft\":-1,"
      "\"program\":\"\u00C4.EXE\",\"arguments\":\"\",\"paused\":false}]\n");
  // Without entries the result is still a valid JSON array.
  EXPECT_EQ(ListJson({kEnd}), "[]\n");
}

// A written date longer than its column, as a host may send it: the row is whole.
TEST(ListView, ALongFieldKeepsTheRowWhole) {
  // Date and time together make 605 characters in a column of 16; one blank must still part them
  // from the next field.
  std::string date(600, '9');
  std::vector<std::string> replies = {
      "A" + FA + "002" + FA + "1" + FA + date + FA + "9:05" + FA + FA + "Z.EXE" + FA + "a", kEnd};
  EXPECT_EQ(ListTable(replies),
            "NO   STATE    NEXT DUE          LEFT            LAST START           RC   TOOK     "
            "PROGRAM\n"
            "AT entries:\n"
            "NO   STATE    RUN AT            LEFT            PROGRAM\n"
            "002  Ready    " +
                date + " 9:05 never           Z.EXE a\n");
}

// Paused, nothing starts: no entry is "in 1m", however near its minute.
TEST(ListView, Paused) {
  // Both entries have a due time ahead of the closing reply's 08:00:30, the first by only 30
  // seconds.
  std::vector<std::string> replies = {
      "Q" + FA + "001" + FA + "1" + FA + "2026-12-22 08:01" + FA + FA + FA + "a.sh" + FA + " ",
      "A" + FA + "001" + FA + "1" + FA + "12/22/126" + FA + "09:00" + FA + "2026-12-22 09:00" + FA +
          "Y.EXE" + FA + " ",
      "paused" + FA + "1", kEnd};
  // The due times stay visible; only the LEFT column changes, and a last line says how to go on.
  EXPECT_EQ(
      ListTable(replies),
      "NO   STATE    NEXT DUE          LEFT            LAST START           RC   TOOK     PROGRAM\n"
      "001  Ready    2026-12-22 08:01  paused          -                    -    -        a.sh\n"
      "AT entries:\n"
      "NO   STATE    RUN AT            LEFT            PROGRAM\n"
      "001  Ready    2026-12-22 09:00  paused          Y.EXE\n"
      "Tavrix is paused: nothing starts until 'tvxctl resume'\n");
  std::string json = ListJson(replies);
  EXPECT_NE(
      json.find("\"nextDue\":\"2026-12-22 08:01\",\"timeLeft\":\"paused\",\"secondsLeft\":-1"),
      std::string::npos)
      << json;
  EXPECT_NE(json.find("\"atTime\":\"09:00\",\"nextDue\":\"2026-12-22 09:00\",\"timeLeft\":"
                      "\"paused\",\"secondsLeft\":-1"),
            std::string::npos)
      << json;
  // Both objects must say that they are paused, so the false form may not occur anywhere.
  EXPECT_EQ(json.find("\"paused\":false"), std::string::npos) << json;
}

}  // namespace
