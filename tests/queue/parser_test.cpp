/*
 * Feeds single lines to Process_Line and checks what comes back: the entry's fields, the status,
 * the notes written to the log and the counts kept in the scheduler's two lists. Parse makes the
 * call and owns the entry, and Log reads the log file as it stands so far. Notes pile up within a
 * test, so tables that look for a note, or for none, empty the file before each line. The clock is
 * fixed, because AT lines are judged against the current minute.
 */
#include "queue/parser.h"
#include "queue/schedulerstate.h"

#include <gtest/gtest.h>

#include <memory>

#include "log/log.h"
#include "platform/critsec.h"
#include "tests/fixture.h"

namespace {

using Values = std::vector<uint16_t>;

// Keeps order and duplicates, so "5,5" must compare as {5, 5}, and drops the stop marks, which
// StopMarks checks.
Values ValuesOf(const ValueList& list) {
  Values v;
  for (const auto& t : list)
    v.push_back(t.value);
  return v;
}

// What one call of Process_Line leaves behind. A refused line has a null entry, and the status
// tells why.
struct ParsedLine {
  std::unique_ptr<QueueEntry> entry;
  uint16_t status;
  std::string text;  // the caller's text afterwards
};

// The scheduler's lists and the log outlive a test, so SetUp puts both back to a known state. The
// members dir and clock are built before SetUp and destroyed after TearDown, so they are in force
// for both.
class ParserTest : public testing::Test {
 protected:
  void SetUp() override {
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    // Fresh lists start their entryCount at zero, which RejectedLines and Counting rely on.
    scheduler.queueList() = EntryList{};
    scheduler.atList() = EntryList{};
  }
  void TearDown() override { ResetLog(); }

  // The default number 7 is where the "LN: 7" in the expected notes comes from. The status is
  // preset, so a test never reads an uninitialised one.
  ParsedLine Parse(const std::string& line, int32_t number = 7, int kind = kScheduleLine) {
    CritSec lock;
    ParsedLine r;
    r.text = line;
    r.status = 99;
    r.entry.reset(Process_Line(r.text, number, kind, r.status));
    return r;
  }
  std::string Log() { return ReadFile("Tavrix.LOG"); }

  InTempDir dir;
  FakeClock clock{2026, 12, 22, 8, 0, 30};
};

TEST_F(ParserTest, TimeFields) {
  struct Case {
    const char* line;
    Values minutes;
    bool anyHour;
    Values hours;
  } cases[] = {
      {"0 8 * * 1-5 X.EXE", {0}, false, {8}},
      {"5,5 * * * * X.EXE", {5, 5}, true, {}},
      {"1,2,1 * 1 1 1 X.EXE", {1, 2, 1}, true, {}},
      {"10-12 1-3 * * * X.EXE", {10, 11, 12}, false, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = Parse(c.line);
    ASSERT_TRUE(r.entry);
    EXPECT_EQ(ValuesOf(r.entry->minutes()), c.minutes);
    // A field of "*" has no list at all, rather than a list of every value; the hours are compared
    // only where a list is expected.
    EXPECT_EQ(!r.entry->hours().has_value(), c.anyHour);
    if (!c.anyHour) {
      EXPECT_EQ(ValuesOf(r.entry->hours()), c.hours);
    }
  }
  auto r = Parse("0 8 * * 1-5 X.EXE");
  EXPECT_FALSE(r.entry->days());
  EXPECT_FALSE(r.entry->months());
  EXPECT_EQ(ValuesOf(r.entry->dow()), (Values{1, 2, 3, 4, 5}));
}

// What cron refuses refuses the line, with a note that names the field and its text.
TEST_F(ParserTest, FieldsCronRefusesRefuseTheLine) {
  // A note names the whole field first and then the item at fault. For "!!5" the first mark is
  // taken off as a stop mark, and what remains, "!5", is reported as no number.
  struct Case {
    const char* line;
    const char* note;
  } cases[] = {
      {"0 20-8 * * * X.EXE", "Bad HOUR field [ 20-8 ]: the range '20-8' runs backwards"},
      {"1,,2 * * * * X.EXE", "Bad MIN field [ 1,,2 ]: an empty item in the list"},
      {"1, * * * * X.EXE", "Bad MIN field [ 1, ]: an empty item in the list"},
      {"*x * * * * X.EXE", "Bad MIN field [ *x ]: '*x' is no number"},
      {"0 0 * * 1#1 X.EXE", "Bad DOW field [ 1#1 ]: '1#1' is no number or name"},
      {"0 0 L * * X.EXE", "Bad DAY field [ L ]: 'L' is no number"},
      {"0 0 1W * * X.EXE", "Bad DAY field [ 1W ]: '1W' is no number"},
      {"0 0 ? * * X.EXE", "Bad DAY field [ ? ]: '?' is no number"},
      {"H * * * * X.EXE", "Bad MIN field [ H ]: 'H' is no number"},
      {"1- * * * * X.EXE", "Bad MIN field [ 1- ]: a range without its end"},
      {"-5 * * * * X.EXE", "Bad MIN field [ -5 ]: a range without its start"},
      {"*/0 * * * * X.EXE", "Bad MIN field [ */0 ]: a step of 0 in '*/0'"},
      {"5/10 * * * * X.EXE", "Bad MIN field [ 5/10 ]: a step needs a range or '*' in '5/10'"},
      {"*/x * * * * X.EXE", "Bad MIN field [ */x ]: the step of '*/x' is no number"},
      {"0 0 1 dec-feb * X.EXE", "Bad MONTH field [ dec-feb ]: the range 'dec-feb' runs backwards"},
      {"!!5 * * * * X.EXE", "Bad MIN field [ !!5 ]: '!5' is no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile("Tavrix.LOG", "");
    auto r = Parse(c.line);
    EXPECT_FALSE(r.entry);
    EXPECT_EQ(r.status, kParseRejected);
    // The suffix is part of the expected text, so the note must also say that the line is dropped
    // and give its number.
    std::string note = std::string("NOTE: ") + c.note + "; the line is not scheduled  LN: 7";
    EXPECT_NE(Log().find(note), std::string::npos) << Log();
  }
}

// A stop mark belongs to one item of the list and spreads over a range: "!10-12" marks 10, 11 and
// 12, while the 5 after it stays unmarked.
TEST_F(ParserTest, StopMarks) {
  auto r = Parse("!30,!10-12,5 * * * * X.EXE");
  ASSERT_TRUE(r.entry);
  std::vector<std::pair<uint16_t, int16_t>> got;
  for (auto& t : r.entry->minutes())
    got.emplace_back(t.value, t.stopMark);
  EXPECT_EQ(
      got, (std::vector<std::pair<uint16_t, int16_t>>{{30, 1}, {10, 1}, {11, 1}, {12, 1}, {5, 0}}));
}

// A number outside its field's range does not refuse the line, unlike a malformed item: the entry
// is made and the value noted.
TEST_F(ParserTest, OutOfRangeValuesAreKeptWithNotes) {
  struct Case {
    const char* line;
    const char* note;  // nullptr: no note
  } cases[] = {
      {"70 * * * * X.EXE", "NOTE: Bad MIN [ 70 ]  LN: 7"},
      {"* 24 * * * X.EXE", "NOTE: Bad HOUR [ 24 ]  LN: 7"},
      {"* * 31 * * X.EXE", nullptr},
      {"* * 32 * * X.EXE", "NOTE: Bad DAY [ 32 ]  LN: 7"},
      {"* * * 12 * X.EXE", nullptr},
      {"* * * 13 * X.EXE", "NOTE: Bad MONTH [ 13 ]  LN: 7"},
      {"* * * 0 * X.EXE", "NOTE: Bad MONTH [ 0 ]  LN: 7"},
      {"* * * * 7 X.EXE", nullptr},  // a second Sunday
      {"* * * * 8 X.EXE", "NOTE: Bad DOW [ 8 ]  LN: 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile("Tavrix.LOG", "");
    auto r = Parse(c.line);
    ASSERT_TRUE(r.entry);
    if (c.note) {
      EXPECT_NE(Log().find(c.note), std::string::npos) << Log();
    } else {
      EXPECT_EQ(Log(), "");
    }
  }
  // The bad value has to stay in the list. Were it dropped, and the field left without a list, the
  // entry would read as "*" and be due every minute.
  EXPECT_EQ(ValuesOf(Parse("70 * * * * X.EXE").entry->minutes()), Values{70});
}

// The range names 65536 values, but the list stops at kValueListCapacity, and the note comes once
// for the field, not once for each value left out.
TEST_F(ParserTest, HugeRangesAreBoundedWithOneNote) {
  WriteFile("Tavrix.LOG", "");
  auto r = Parse("0-65535 * * * * X.EXE");
  ASSERT_TRUE(r.entry);
  EXPECT_EQ(r.entry->minutes().size(), kValueListCapacity);
  std::string log = Log();
  size_t first = log.find("Too many values");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Too many values", first + 1), std::string::npos);
}

TEST_F(ParserTest, RejectedLines) {
  // Held for the read of scheduler at the end. Parse takes the lock again, so it must be one that
  // the same thread can enter twice.
  CritSec lock;
  const char* lines[] = {
      "",
      "0 8 * *",
      "0 8 * * 1",
      "0 8 * * 1 /FG",
      "0 8 * * 1 /FG /BG",
      "* * * * * X*.EXE",
      "* * * * * C:\\DIR\\A?B.EXE",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    auto r = Parse(line);
    EXPECT_FALSE(r.entry);
    EXPECT_EQ(r.status, kParseRejected);
  }
  // The log is not emptied between these lines, so the notes of all of them are searched together
  // after the loop.
  EXPECT_NE(Log().find("Wildcards arn't allowed here!"), std::string::npos);
  EXPECT_NE(Log().find("NOTE: Wildcards in 'C:\\DIR\\A?B.EXE'  LN: 7"), std::string::npos) << Log();
  EXPECT_NE(Log().find("NOTE: No program after '/BG'  LN: 7"), std::string::npos) << Log();
  // A refused line must leave the counts alone, even when it fails as late as the program word.
  EXPECT_EQ(scheduler.queueList().entryCount[OS2 - 1], 0);
}

TEST_F(ParserTest, ProgramWord) {
  // This file makes notFound 0 for "X.EXE" and "./X.EXE". A program that is not found still gives
  // an entry, with notFound set to 1.
  WriteFile("X.EXE", "");
  // Drives count from 1 for A, so C is 3 and d is 4; -1 means no drive, or one that is no letter,
  // as in "?:". The path loses its drive and its last separator, which leaves "" for "C:\X.EXE".
  // Options are trimmed at both ends, and a line without any gets a single blank.
  struct Case {
    const char* line;
    int16_t drive;
    const char* path;
    const char* program;
    const char* options;
    int16_t useShell;
    int16_t sessionType;
    int16_t notFound;
  } cases[] = {
      {"* * * * * C:\\UTIL\\X.CMD", 3, "\\UTIL", "X.CMD", " ", 1, OS2, 1},
      {"* * * * * DIR", -1, "", "DIR", " ", 1, OS2, 1},
      {"* * * * * C:\\X.EXE", 3, "", "X.EXE", " ", 0, OS2, 1},
      {"* * * * * d:\\a\\b\\run.bat x", 4, "\\a\\b", "run.bat", "x", 0, VDM, 1},
      {"* * * * * ?:\\X.EXE", -1, "", "X.EXE", " ", 0, OS2, 1},
      {"* * * * * X.EXE  /FG a b  ", -1, "", "X.EXE", "/FG a b", 0, OS2, 0},
      {"* * * * * ./X.EXE", -1, ".", "X.EXE", " ", 0, OS2, 0},
      {"* * * * * sub/dir/job.sh", -1, "sub/dir", "job.sh", " ", 0, OS2, 1},
      // path and options are found again in the line, behind an "@" word, switches and tabs
      {"@daily /NU C:\\a\\X.EXE  y z", 3, "\\a", "X.EXE", "y z", 0, OS2, 1},
      {"0\t8 * * 1-5 /FG\tC:\\jobs\\run.cmd\t-v", 3, "\\jobs", "run.cmd", "-v", 1, OS2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = Parse(c.line);
    ASSERT_TRUE(r.entry);
    const QueueEntry& e = *r.entry;
    EXPECT_EQ(e.drive, c.drive);
    EXPECT_EQ(e.path(), c.path);
    EXPECT_EQ(e.program, c.program);
    EXPECT_EQ(e.options(), c.options);
    EXPECT_EQ(e.useShell, c.useShell);
    EXPECT_EQ(e.sessionType, c.sessionType);
    EXPECT_EQ(e.notFound, c.notFound);
    EXPECT_EQ(e.state, Ready);
  }
}

TEST_F(ParserTest, ProgramTypeFromTheFile) {
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one.
  MakeExecutable("elf",
                 "\x7f"
                 "ELF....");
  MakeExecutable("script", "#!/bin/sh\n");
  WriteFile("dos", std::string("MZ") + std::string(62, '\0'));
  WriteFile("data", "hello");
  // Without a switch the file's content decides: "MZ" at its start gives VDM, the other three
  // contents OS2. A type switch beats the content and sets typeOverride; of two switches the last
  // counts, so "/VDM /OS2" gives OS2 even for the MZ file.
  struct Case {
    const char* line;
    int16_t type;
    int16_t override_;
  } cases[] = {
      {"* * * * * ./elf", OS2, 0},      {"* * * * * ./script", OS2, 0},
      {"* * * * * ./dos", VDM, 0},      {"* * * * * ./data", OS2, 0},
      {"* * * * * /PM ./dos", PM, 1},   {"* * * * * /VDM /OS2 ./dos", OS2, 1},
      {"* * * * * /VDM ./elf", VDM, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = Parse(c.line);
    ASSERT_TRUE(r.entry);
    EXPECT_EQ(r.entry->sessionType, c.type);
    EXPECT_EQ(r.entry->typeOverride, c.override_);
  }
}

// For .CMD and .BAT the extension beats the type switch: "/PM X.CMD" ends as OS2 with typeOverride
// back at 0, and the conflict is noted.
TEST_F(ParserTest, ExtensionOverridesTypeSwitch) {
  auto cmd = Parse("* * * * * /PM C:\\UTIL\\X.CMD");
  EXPECT_EQ(cmd.entry->sessionType, OS2);
  EXPECT_EQ(cmd.entry->typeOverride, 0);
  EXPECT_EQ(cmd.entry->useShell, 1);
  EXPECT_NE(Log().find("NOTE: .CMD Override to Type OS2!  LN: 7"), std::string::npos);
  auto bat = Parse("* * * * * /OS2 X.BAT");
  EXPECT_EQ(bat.entry->sessionType, VDM);
  EXPECT_EQ(bat.entry->useShell, 0);
  EXPECT_NE(Log().find("NOTE: .BAT Override to Type VDM!  LN: 7"), std::string::npos);
  // Emptied because the notes above already contain "Override". Without a type switch there is no
  // conflict, so nothing may be noted.
  WriteFile("Tavrix.LOG", "");
  Parse("* * * * * X.CMD");
  EXPECT_EQ(Log().find("Override"), std::string::npos);
}

TEST_F(ParserTest, Switches) {
  // Each check gets the entry of its own line. Half a pair counts as none: "/SIZE:80" leaves sizeX
  // at 0. An unknown tail is ignored after /NU but not after /NJ, so "/NUX" still notifies while
  // "/NJX" does nothing. Of repeated switches the last wins.
  struct Case {
    const char* switches;
    void (*check)(const QueueEntry&);
  } cases[] = {
      {"/size:80,25",
       [](const QueueEntry& e) {
         EXPECT_EQ(e.sizeX(), 80);
         EXPECT_EQ(e.sizeY(), 25);
       }},
      {"/POS:10,20",
       [](const QueueEntry& e) {
         EXPECT_EQ(e.posX(), 10);
         EXPECT_EQ(e.posY(), 20);
       }},
      {"/SIZE:80", [](const QueueEntry& e) { EXPECT_EQ(e.sizeX(), 0); }},
      {"/SIZE:80,", [](const QueueEntry& e) { EXPECT_EQ(e.sizeX(), 0); }},
      {"/NU:3",
       [](const QueueEntry& e) {
         // notifyUser is 2 when a return code is given and 1 for a plain /NU, so an expected code
         // of 0 can be told from none.
         EXPECT_EQ(e.notifyUser, 2);
         EXPECT_EQ(e.expectedRc, 3);
       }},
      {"/NU", [](const QueueEntry& e) { EXPECT_EQ(e.notifyUser, 1); }},
      {"/NUX", [](const QueueEntry& e) { EXPECT_EQ(e.notifyUser, 1); }},
      {"/NU:",
       [](const QueueEntry& e) {
         EXPECT_EQ(e.notifyUser, 1);
         EXPECT_EQ(e.expectedRc, 0);
       }},
      {"/NJ", [](const QueueEntry& e) { EXPECT_EQ(e.notJumpable, 1); }},
      {"/NJX", [](const QueueEntry& e) { EXPECT_EQ(e.notJumpable, 0); }},
      {"/FG", [](const QueueEntry& e) { EXPECT_EQ(e.fgBg, 1); }},
      {"/FG /BG", [](const QueueEntry& e) { EXPECT_EQ(e.fgBg, 2); }},
      {"/FULL-",
       [](const QueueEntry& e) {
         EXPECT_EQ(e.screenMode, 1);
         EXPECT_EQ(e.minimized, 1);
       }},
      {"/wind",
       [](const QueueEntry& e) {
         EXPECT_EQ(e.screenMode, 2);
         EXPECT_EQ(e.minimized, 0);
       }},
      {"/WIND-",
       [](const QueueEntry& e) {
         EXPECT_EQ(e.screenMode, 2);
         EXPECT_EQ(e.minimized, 1);
       }},
      {"/m:check.sh", [](const QueueEntry& e) { EXPECT_EQ(e.macro(), "check.sh"); }},
      {"/M:a /M:Test-Ok", [](const QueueEntry& e) { EXPECT_EQ(e.macro(), "Test-Ok"); }},
      {"/M:", [](const QueueEntry& e) { EXPECT_EQ(e.macro(), ""); }},
      {"",
       [](const QueueEntry& e) {
         EXPECT_EQ(e.screenMode, 1);
         EXPECT_EQ(e.fgBg, 2);
         // Without /M: the macro is unset, which differs from "/M:" alone, where it is set to an
         // empty text.
         EXPECT_FALSE(e.macro());
         EXPECT_EQ(e.notifyUser, 0);
         EXPECT_EQ(e.sessionId, 0u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    auto r = Parse(std::string("* * * * * ") + c.switches + " X.EXE");
    ASSERT_TRUE(r.entry);
    c.check(*r.entry);
  }
}

// A faulty switch is noted, yet the line still gives an entry. The end of the note tells the
// source: number 0 reads "AT PIPE", and an AT line puts "AT" before its line number.
TEST_F(ParserTest, SwitchNotes) {
  struct Case {
    const char* line;
    int32_t number;
    int kind;
    const char* note;
  } cases[] = {
      {"* * * * * /SIZE: X.EXE", 7, kScheduleLine, "NOTE: /SIZE:X,Y  Need X value!  LN: 7"},
      {"* * * * * /SIZE:80 X.EXE", 7, kScheduleLine, "NOTE: /SIZE:X,Y  Need ','!  LN: 7"},
      {"* * * * * /POS:80, X.EXE", 7, kScheduleLine, "NOTE: /POS:X,Y  Need Y value!  LN: 7"},
      {"* * * * * /NU: X.EXE", 7, kScheduleLine, "NOTE: /NU:#  ':' without #!  LN: 7"},
      {"* * * * * /XYZ X.EXE", 7, kScheduleLine, "NOTE: BAD Option or Override!  LN: 7"},
      {"* * * * * /XYZ X.EXE", 0, kScheduleLine, "NOTE: BAD Option or Override!  AT PIPE"},
      {"@ 12/22/126 08:00 a b /XYZ X.EXE", 4, kAtLine, "NOTE: BAD Option or Override!  AT LN: 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile("Tavrix.LOG", "");
    auto r = Parse(c.line, c.number, c.kind);
    ASSERT_TRUE(r.entry);
    EXPECT_NE(Log().find(c.note), std::string::npos) << Log();
  }
}

// The first word that is no switch is the program, and everything after it belongs to the
// program's options, even words that look like switches.
TEST_F(ParserTest, SwitchesAfterTheProgramAreOptions) {
  auto r = Parse("* * * * * X.EXE /NU /FG");
  EXPECT_EQ(r.entry->options(), "/NU /FG");
  EXPECT_EQ(r.entry->notifyUser, 0);
  EXPECT_EQ(r.entry->lineText, "* * * * * X.EXE /NU /FG");
}

// Counts are kept per list and session type, at index type minus 1. The line parsed with number -1
// is not counted, so PM stays at 1 after two /PM lines. The entries are freed at the end of each
// statement, but the counts remain.
TEST_F(ParserTest, Counting) {
  CritSec lock;
  Parse("* * * * * X.EXE");
  Parse("* * * * * /PM X.EXE");
  Parse("* * * * * /PM X.EXE", -1);
  Parse("@ 12/22/126 08:00 a b /VDM X.EXE", 1, kAtLine);
  EXPECT_EQ(scheduler.queueList().entryCount[OS2 - 1], 1);
  EXPECT_EQ(scheduler.queueList().entryCount[PM - 1], 1);
  EXPECT_EQ(scheduler.atList().entryCount[VDM - 1], 1);
}

// Each refused line breaks one limit: a path of 80 characters, a program name of 52, options of
// 50, a macro of 196. Too long a text refuses the line rather than being cut.
TEST_F(ParserTest, Capacities) {
  std::string dir(80, 'd');
  const std::string refused[] = {
      "* * * * * " + dir + "/X.EXE",
      "* * * * * " + std::string(50, 'p') + ".x",
      "* * * * * X.EXE " + std::string(50, 'o'),
      "* * * * * /M:" + std::string(196, 'm') + " X.EXE",
  };
  for (const auto& line : refused) {
    auto r = Parse(line);
    EXPECT_FALSE(r.entry) << line;
    EXPECT_EQ(r.status, kParseRejected);
  }
  EXPECT_NE(Log().find("longer than"), std::string::npos);
  // The longest parts that must still pass, all in one line: a path of 79, a program name of 47 +
  // 2 = 49 and options of 49.
  EXPECT_TRUE(Parse("* * * * * " + std::string(79, 'd') + "/" + std::string(47, 'p') + ".x " +
                    std::string(49, 'o'))
                  .entry);
}

TEST_F(ParserTest, AtLines) {
  // Now is 2026-12-22 08:00:30.
  auto now = Parse("@ 12/22/126 08:00 12/21/126 17:00 /NU X.EXE arg", 0, kAtLine);
  ASSERT_TRUE(now.entry);
  // Date and time are joined by the byte 0xFA. The literal is split after it, as the 0 and 8 that
  // follow would be read as part of the escape.
  EXPECT_EQ(now.entry->atTime(),
            "12/22/126\xFA"
            "08:00");
  EXPECT_EQ(now.entry->comment(), "AT Queue Entered on 12/21/126 17:00");
  EXPECT_EQ(now.entry->notifyUser, 1);
  EXPECT_EQ(now.entry->options(), "arg");
  EXPECT_FALSE(now.entry->minutes());

  const std::string past = "@ 12/22/126 07:59 a b X.EXE  ";
  auto p = Parse(past, 0, kAtLine);
  EXPECT_FALSE(p.entry);
  EXPECT_EQ(p.status, kParseAtPast);
  // The caller's own string is changed: its trailing blanks are gone, even though the line gave no
  // entry.
  EXPECT_EQ(p.text, "@ 12/22/126 07:59 a b X.EXE");

  // Years count from 1900, so 126 is 2026 and 26 is 1926, long past. The blank between the two
  // entered-on words is not counted: 9 + 9 = 18 passes, 10 + 9 = 19 is refused. "012/0022/00126"
  // and "08:01" have 14 + 5 = 19 characters, over the 15 allowed.
  struct Case {
    const char* line;
    uint16_t status;
  } cases[] = {
      {"@ 1/5/127 8:00 a b X.EXE", kParseOk},        // accepted, written without zeros
      {"@ 12/22/26 09:00 a b X.EXE", kParseAtPast},  // the year counts from 1900
      {"@ 01/01/127 00:00 a b X.EXE", kParseOk},
      {"@ 12/22/126 08:01", kParseRejected},
      {"@ 12/22/126 08:01 a", kParseRejected},
      {"@ 12/22/126 08:01 a b", kParseRejected},
      {"@ 12/22/126 08:01 a b /FG", kParseRejected},
      {"@ 12/22/125", kParseRejected},
      {"@ 12/22/125 08:01", kParseAtPast},  // passed before the missing words count
      {"@ 12/22/126 08:01 aaaaaaaaaa bbbbbbbbb X.EXE", kParseRejected},  // entered-on over 18
      {"@ 12/22/126 08:01 aaaaaaaaa bbbbbbbbb X.EXE", kParseOk},
      {"@ 012/0022/00126 08:01 a b X.EXE", kParseRejected},  // date and time over 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto r = Parse(c.line, 3, kAtLine);
    EXPECT_EQ(r.status, c.status);
    // An entry comes back exactly when the status is kParseOk.
    EXPECT_EQ(r.entry != nullptr, c.status == kParseOk);
  }
}

// Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
// and a text without digits gives 0. For a number too large to hold, the test asks just that it
// does not wrap to zero or below.
TEST_F(ParserTest, ReadDecimal) {
  EXPECT_EQ(ReadDecimal("42x"), 42);
  EXPECT_EQ(ReadDecimal("  -7"), -7);
  EXPECT_EQ(ReadDecimal("x"), 0);
  EXPECT_GT(ReadDecimal("99999999999999999999999999"), 0);
}

}  // namespace
