/*
 * Checks how the words of an AT command become one line, how a typed time becomes a date and a
 * minute, and how the queue's replies become a table or JSON. Arguments are tested as round trips:
 * AtLineTail quotes them, then SplitInputs or ShellWords takes them apart as a direct start or the
 * shell would. A refusal comes back as a problem text, and the tests look for a telling part of
 * it. The test of absolute programs needs /usr/bin/true and /bin/sh to exist on the machine.
 */
#include "tools/atline.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/sessions.h"
#include "tests/tools/shellwords.h"
#include "tools/atqueue.h"
#include "tools/json.h"

namespace {

// The arguments that come back out of a tail's options, split as the start splits them.
std::vector<std::string> DirectArguments(const std::string& tail) {
  // The first blank is taken as the end of the program's name, so a switch in front has to be cut
  // off by the caller. A tail without a blank, such as "job.sh", has no arguments.
  size_t blank = tail.find(' ');
  return blank == std::string::npos ? std::vector<std::string>{}
                                    : SplitInputs(tail.substr(blank + 1));
}

// The same through the shell: the words sh makes of the options.
std::vector<std::string> ShellArguments(const std::string& tail) {
  size_t blank = tail.find(' ');
  return ShellWords(blank == std::string::npos ? "" : tail.substr(blank + 1));
}

TEST(AtLine, ArgumentsArriveAsGiven) {
  const std::vector<std::vector<std::string>> cases = {
      {"two words", "it's"},
      {"", "x"},            // an empty argument
      {" lead", "trail "},  // blanks at either end
      {"a\tb", "--opt=1"},
      {"$HOME", "`id`", "*", "a;b", "\\"},  // nothing the shell would expand or run
      {"pr\xC3\xBC"
       "fung"},
  };
  // Each case runs twice, because the program decides the quoting: job.sh starts directly, backup
  // goes through the shell. The same arguments must survive both.
  for (const auto& args : cases) {
    std::vector<std::string> words = {"/NU", "job.sh"};
    words.insert(words.end(), args.begin(), args.end());
    AtTail direct = AtLineTail(words);
    // This has to stop the test: a refused line is empty, and cutting four characters off an empty
    // string throws.
    ASSERT_EQ(direct.problem, "") << direct.text;
    EXPECT_EQ(direct.text.substr(0, 11), "/NU job.sh ");
    // Four characters are the switch "/NU " with its blank; what is left begins with the program.
    EXPECT_EQ(DirectArguments(direct.text.substr(4)), args) << direct.text;

    words[1] = "backup";  // no extension: through the shell
    AtTail shell = AtLineTail(words);
    ASSERT_EQ(shell.problem, "") << shell.text;
    EXPECT_EQ(ShellArguments(shell.text.substr(4)), args) << shell.text;
  }
  EXPECT_EQ(AtLineTail({"job.sh", "plain", "--x"}).text,
            "job.sh plain --x");  // quotes only where needed
  EXPECT_EQ(AtLineTail({"job.sh"}).text, "job.sh");
}

TEST(AtLine, RefusedWithAReason) {
  struct {
    std::vector<std::string> words;
    const char* problem;
  } cases[] = {
      {{"job.sh", "say \"hi\""}, "double quote"},  // a direct start has no escape for it
      {{"job.sh", "a\nb"}, "line end"},
      {{"backup", "a\r"}, "line end"},
      {{"/NU"}, "a program is needed"},
      {{"my job.sh"}, "the program is one word"},
      {{"/NU X", "job.sh"}, "a switch is one word"},
      {{"job.sh", std::string(48, 'x'), "y"}, "more than the 49"},
  };
  // A line end is refused for job.sh and backup alike. In the last case the arguments come to 48
  // letters, a blank and one more letter, 50 in all, one above the 49 in the message.
  for (const auto& c : cases) {
    AtTail tail = AtLineTail(c.words);
    EXPECT_EQ(tail.text, "");
    EXPECT_NE(tail.problem.find(c.problem), std::string::npos) << tail.problem;
  }
  EXPECT_EQ(AtLineTail({"backup", "say \"hi\""}).text,
            "backup 'say \"hi\"'");  // the shell takes it
  // Having an extension doesn't by itself mean a direct start: .CMD still goes to the shell. A dot
  // in a folder's name makes no difference to run.sh.
  EXPECT_TRUE(StartsThroughShell("C:/JOBS/RUN.CMD"));
  EXPECT_FALSE(StartsThroughShell("C:/JOBS.D/run.sh"));
}

TEST(Json, TextsOnceWhateverTheirBytes) {
  // The literal is split because a hex escape takes in every hex digit that follows, and the f of
  // "fung" is one.
  EXPECT_EQ(JsonText("pr\xC3\xBC"
                     "fung.sh"),
            "\"pr\u00FCfung.sh\"");                   // UTF-8 stays as it is
  EXPECT_EQ(JsonText("\x8E.EXE"), "\"\u00C4.EXE\"");  // a lone byte: code page 437
  EXPECT_EQ(JsonText("a\"b\\c\x01"), "\"a\\\"b\\\\c\\u0001\"");
  // Fields appear in the order of the calls, and numbers and truth values stand without quotes.
  EXPECT_EQ(JsonObject().FormatVersion().Text("p", "x").Number("n", -1).Bool("b", true).Close(),
            "{\"formatVersion\":2,\"p\":\"x\",\"n\":-1,\"b\":true}");
}

TEST(AtQueue, TableAndJson) {
  // This byte parts the fields of a reply: id, state, date, time and line. Only the first four are
  // split off, so one inside the line is text and comes out as a middle dot. Years count from
  // 1900: 126 is 2026 and 95 is 1995.
  const std::string FA = "\xFA";
  std::vector<std::string> replies = {
      "0a1b2c3d" + FA + "1" + FA + "12/24/126" + FA + "23:10" + FA + "/NU job.sh \"two words\"",
      "ffff0000" + FA + "2" + FA + "1/5/95" + FA + "9:05" + FA + "x.sh a" + FA + "b",
      "\xFE"
      "EOD"
      "\xFE"};
  EXPECT_EQ(AtQueueTable(replies),
            "ID        DATE        TIME   STATE    PROGRAM\n"
            "0a1b2c3d  2026-12-24  23:10  Ready    /NU job.sh \"two words\"\n"
            "ffff0000  1995-01-05  9:05   Running  x.sh a\u00B7b\n");
  // The table shows the time as it was sent, 9:05, while JSON pads it to 09:05.
  EXPECT_EQ(
      AtQueueJson(replies),
      "[{\"formatVersion\":2,\"id\":\"0a1b2c3d\",\"atDate\":\"2026-12-24\",\"atTime\":\"23:10\","
      "\"state\":\"Ready\","
      "\"line\":\"/NU job.sh \\\"two words\\\"\"},\n"
      " {\"formatVersion\":2,\"id\":\"ffff0000\",\"atDate\":\"1995-01-05\",\"atTime\":\"09:05\","
      "\"state\":\"Running\","
      "\"line\":\"x.sh a\u00B7b\"}]\n");
  EXPECT_EQ(AtQueueTable({"\xFE"
                          "EOD"
                          "\xFE"}),
            "no AT entries\n");
  // A field longer than its column, as a host may send it: the row is whole.
  std::string time(300, '9');
  // The time column is six wide with a blank after it. A time of 300 characters pushes the rest to
  // the right and keeps just that one blank before the state.
  EXPECT_EQ(AtQueueTable({"0a1b2c3d" + FA + "1" + FA + "12/24/126" + FA + time + FA + "job.sh",
                          "\xFE"
                          "EOD"
                          "\xFE"}),
            "ID        DATE        TIME   STATE    PROGRAM\n"
            "0a1b2c3d  2026-12-24  " +
                time + " Ready    job.sh\n");
}

}  // namespace

namespace {

// The times people type, from Tuesday 2026-12-22 08:30.
TEST(AtLine, WhenAsTyped) {
  DateTime now;
  now.year = 2026, now.month = 12, now.day = 22, now.hours = 8, now.minutes = 30;
  struct Case {
    std::vector<std::string> words;
    const char* date;  // nullptr: refused
    const char* time;
    // How many leading words belong to the time; the program starts at this index. "now + 5
    // minutes x" uses 4, "now +5min x" only 2.
    size_t used;
  } cases[] = {
      {{"2026-12-24", "23:10", "x"}, "12/24/126", "23:10", 2},
      {{"12/24/126", "9:05", "x"}, "12/24/126", "09:05", 2},
      {{"19:30", "x"}, "12/22/126", "19:30", 1},
      {{"08:30", "x"}, "12/22/126", "08:30", 1},  // this minute has not passed
      {{"8:29", "x"}, "12/23/126", "08:29", 1},   // passed: tomorrow
      {{"now", "x"}, "12/22/126", "08:30", 1},
      {{"now", "+", "5", "minutes", "x"}, "12/22/126", "08:35", 4},
      {{"now", "+5min", "x"}, "12/22/126", "08:35", 2},
      {{"+2hours", "x"}, "12/22/126", "10:30", 1},
      {{"+90", "minutes", "x"}, "12/22/126", "10:00", 2},
      {{"now", "+", "10", "days"}, "01/01/127", "08:30", 4},
      {{"now+1day", "x"}, "12/23/126", "08:30", 1},
      {{"+5", "x"}, nullptr, nullptr, 0},
      {{"tomorrow", "x"}, nullptr, nullptr, 0},
      {{"25:00", "x"}, nullptr, nullptr, 0},
      {{"2026-02-30", "10:00", "x"}, nullptr, nullptr, 0},
      {{"2026-12-24", "noon", "x"}, nullptr, nullptr, 0},
  };
  // Sums carry over into the next unit: 90 minutes after 08:30 is 10:00, and 10 days after 22
  // December is 1 January, written with year 127.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
    AtWhen when = ReadAtWhen(c.words, now);
    // A refused case has no date or time to compare, and a null pointer must not reach the string
    // comparisons below.
    if (!c.date) {
      EXPECT_NE(when.problem, "");
      continue;
    }
    EXPECT_EQ(when.problem, "");
    EXPECT_EQ(when.date, c.date);
    EXPECT_EQ(when.time, c.time);
    EXPECT_EQ(when.words, c.used);
  }
}

// A path from the root that exists is the program, written with the drive the line needs.
TEST(AtLine, AbsoluteProgramWithoutDrive) {
  // Switches begin with a slash too, so /NU and /bin/sh have to be told apart. A path that isn't
  // there is refused with advice on how to write it.
  EXPECT_EQ(AtLineTail({"/usr/bin/true"}).text, "C:/usr/bin/true");
  EXPECT_EQ(AtLineTail({"/NU", "/bin/sh", "-c", "exit 3"}).text, "/NU C:/bin/sh -c 'exit 3'");
  AtTail missing = AtLineTail({"/nowhere/x.sh"});
  EXPECT_NE(missing.problem.find("write it with its drive, C:/PATH"), std::string::npos)
      << missing.problem;
}

}  // namespace
