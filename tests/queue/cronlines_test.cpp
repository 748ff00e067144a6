// Crontab lines as a cron user writes them: the note each gets and the minutes it is due in,
// held against cron's own reading of the line where cron accepts it.
#include <gtest/gtest.h>

#include <memory>

#include "log/log.h"
#include "queue/due.h"
#include "queue/parser.h"
#include "tests/fixture.h"
#include "tests/queue/cronfixture.h"
#include "tests/queue/croniter.h"
#include "tests/queue/cronmatch.h"
#include "tests/queue/duetimes.h"

namespace {

// How a line's due minutes must relate to cron's. kCronRefuses covers lines that Tavrix rejects as
// well as lines it keeps with a note, such as 5/10, which is still due at 08:05.
enum Cron {
  kSame,         // cron accepts the line and runs it in the same minutes
  kBothDays,     // day of month and weekday both restricted: cron takes either, Tavrix both
  kCronRefuses,  // cron refuses the line
};

class CronLines : public CronFixture {};

TEST_F(CronLines, NotesAndNextDueMinutesAsCronReadsThem) {
  CritSec lock;
  struct Case {
    const char* line;
    const char* cronFields;  // the time fields cron reads; nullptr when Tavrix refuses the line
    Cron cron;
    const char* note;   // the note in the log; nullptr: none
    const char* first;  // the first due minute from Tuesday 2026-12-22 08:00, by hand
  } cases[] = {
      {"*/15 * * * * X.EXE", "*/15 * * * *", kSame, nullptr, "2026-12-22 08:00"},
      {"0-59/20 9-17/4 * * * X.EXE", "0-59/20 9-17/4 * * *", kSame, nullptr, "2026-12-22 09:00"},
      {"30 8 * * mon-fri X.EXE", "30 8 * * mon-fri", kSame, nullptr, "2026-12-22 08:30"},
      {"0 9 * * MON-FRI/2 X.EXE", "0 9 * * MON-FRI/2", kSame, nullptr, "2026-12-23 09:00"},
      {"0 12 1 jan,JUL * X.EXE", "0 12 1 jan,JUL *", kSame, nullptr, "2027-01-01 12:00"},
      {"0 0 * Feb-apr Sun X.EXE", "0 0 * Feb-apr Sun", kSame, nullptr, "2027-02-07 00:00"},
      {"0 0 * * 7 X.EXE", "0 0 * * 7", kSame, nullptr, "2026-12-27 00:00"},
      {"0 6 * * 5-7 X.EXE", "0 6 * * 5-7", kSame, nullptr, "2026-12-25 06:00"},
      {"0 0 1 */3 * X.EXE", "0 0 1 */3 *", kSame, nullptr, "2027-01-01 00:00"},
      {"0 0 */2 * 1 X.EXE", "0 0 */2 * 1", kSame, nullptr, "2027-01-11 00:00"},
      {"*/10\t*\t*\t*\t*\tX.EXE", "*/10 * * * *", kSame, nullptr, "2026-12-22 08:00"},
      {"\t0 8 * * 1-5 X.EXE", "0 8 * * 1-5", kSame, nullptr, "2026-12-22 08:00"},
      {"@hourly X.EXE", "@hourly", kSame, nullptr, "2026-12-22 08:00"},
      {"@daily X.EXE", "@daily", kSame, nullptr, "2026-12-23 00:00"},
      {"@midnight X.EXE", "@midnight", kSame, nullptr, "2026-12-23 00:00"},
      {"@weekly X.EXE", "@weekly", kSame, nullptr, "2026-12-27 00:00"},
      {"@MONTHLY X.EXE", "@monthly", kSame, nullptr, "2027-01-01 00:00"},
      {"@yearly X.EXE", "@yearly", kSame, nullptr, "2027-01-01 00:00"},
      {"@annually\tX.EXE", "@annually", kSame, nullptr, "2027-01-01 00:00"},
      {"0 8 1,15 * 1 X.EXE", "0 8 1,15 * 1", kBothDays, nullptr, "2027-02-01 08:00"},
      {"* * * * * date +%Y%m%d", "* * * * *", kSame,
       "NOTE: '%' is passed to the program as written, not as its input  LN: 7",
       "2026-12-22 08:00"},
      {"0 0 32 * * X.EXE", "0 0 32 * *", kCronRefuses, "NOTE: Bad DAY [ 32 ]  LN: 7", nullptr},
      {"0 0 0 * * X.EXE", "0 0 0 * *", kCronRefuses, "NOTE: Bad DAY [ 0 ]  LN: 7", nullptr},
      {"0 0 * 13 * X.EXE", "0 0 * 13 *", kCronRefuses, "NOTE: Bad MONTH [ 13 ]  LN: 7", nullptr},
      {"0 0 * * 8 X.EXE", "0 0 * * 8", kCronRefuses, "NOTE: Bad DOW [ 8 ]  LN: 7", nullptr},
      {"60 * * * * X.EXE", "60 * * * *", kCronRefuses, "NOTE: Bad MIN [ 60 ]  LN: 7", nullptr},
      {"0 24 * * * X.EXE", "0 24 * * *", kCronRefuses, "NOTE: Bad HOUR [ 24 ]  LN: 7", nullptr},
      {"*/0 * * * * X.EXE", nullptr, kCronRefuses, "NOTE: Bad MIN field [ */0 ]", nullptr},
      {"5/10 * * * * X.EXE", nullptr, kCronRefuses, "NOTE: Bad MIN field [ 5/10 ]", nullptr},
      {"0 0 * * mo X.EXE", nullptr, kCronRefuses,
       "NOTE: Bad DOW field [ mo ]: 'mo' is no number or name; the line is not scheduled  LN: 7",
       nullptr},
      {"MAILTO=ann", nullptr, kCronRefuses,
       "NOTE: MAILTO= not read; programs get the environment Tavrix started with  LN: 7", nullptr},
      {"PATH = /usr/bin:/bin", nullptr, kCronRefuses,
       "NOTE: PATH= not read; programs get the environment Tavrix started with  LN: 7", nullptr},
      {"* * * * * /usr/local/bin/job.sh", nullptr, kCronRefuses,
       "NOTE: '/usr/local/bin/job.sh' is no switch; an absolute path is written "
       "C:/usr/local/bin/job.sh  LN: 7",
       nullptr},
      {"* * * * * /usr/local/bin/job.sh --all", nullptr, kCronRefuses,
       "NOTE: '/usr/local/bin/job.sh' is no switch", nullptr},
      {"0 8 * * 1-5", nullptr, kCronRefuses, "NOTE: No program after '1-5'  LN: 7", nullptr},
      {"0 8 * *", nullptr, kCronRefuses, "NOTE: No program after '*'  LN: 7", nullptr},
      {"@reboot", nullptr, kCronRefuses, "NOTE: No program after '@reboot'  LN: 7", nullptr},
      {"@often X.EXE", nullptr, kCronRefuses, "NOTE: '@often' not understood  LN: 7", nullptr},
  };
  const int y = 2026, m = 12, d = 22, hour = 8, minute = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFile("Tavrix.LOG", "");
    std::string text = c.line;
    uint16_t status = 99;
    std::unique_ptr<QueueEntry> e(Process_Line(text, 7, kScheduleLine, status));
    std::string log = ReadFile("Tavrix.LOG");
    if (c.note) {
      EXPECT_NE(log.find(c.note), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    if (!c.cronFields) {
      EXPECT_FALSE(e);
      EXPECT_EQ(status, kParseRejected);
      continue;
    }
    ASSERT_TRUE(e);
    EXPECT_FALSE(RunsAtStart(*e));
    std::vector<std::string> tavrix = TavrixNext(*e, LocalMinute(y, m, d, hour, minute), 5);
    EXPECT_EQ(tavrix.empty() ? "never" : tavrix[0], c.first ? c.first : "never");
    std::optional<cronmatch::Times> cron = cronmatch::Read(c.cronFields);
    ASSERT_EQ(cron.has_value(), c.cron != kCronRefuses);
    if (!cron)
      continue;
    EXPECT_EQ(tavrix, cronmatch::Next(*cron, y, m, d, hour, minute, 5, false));
    std::vector<std::string> either = cronmatch::Next(*cron, y, m, d, hour, minute, 5, true);
    if (c.cron == kSame) {
      EXPECT_EQ(tavrix, either);
    } else {
      EXPECT_NE(tavrix, either);
    }
  }
}

TEST_F(CronLines, RebootRunsAtStartAndNeverByTheClock) {
  CritSec lock;
  for (const char* line : {"@reboot X.EXE a", "@Reboot\t/NU X.EXE"}) {
    SCOPED_TRACE(line);
    std::string text = line;
    uint16_t status = 99;
    std::unique_ptr<QueueEntry> e(Process_Line(text, 7, kScheduleLine, status));
    ASSERT_TRUE(e);
    EXPECT_TRUE(RunsAtStart(*e));
    EXPECT_FALSE(NextDueMinute(*e, LocalMinute(2026, 12, 22, 8, 0)));
    EXPECT_EQ(e->program, "X.EXE");
  }
  std::string text = "0 0 * * * /M:/usr/bin/check.sh X.EXE @reboot";  // a switch's own path
  uint16_t status = 99;
  std::unique_ptr<QueueEntry> e(Process_Line(text, 7, kScheduleLine, status));
  ASSERT_TRUE(e);
  EXPECT_FALSE(RunsAtStart(*e));
  EXPECT_EQ(e->macro(), "/usr/bin/check.sh");
}

}  // namespace

namespace {

// One field's text in a line whose other fields are "*": what cron refuses is refused with a
// note naming the field and the text; what cron accepts is due in croniter's next 20 minutes.
// Values out of range keep their note and never match.
TEST_F(CronLines, FieldTextsAsCronReadsThem) {
  CritSec lock;
  enum Reading { kAccepted, kOutOfRange, kRefused };
  struct Case {
    int field;
    const char* text;
    Reading reading;
  } cases[] = {
      {0, "5", kAccepted},         {0, "5,10,59", kAccepted},   {0, "10-12", kAccepted},
      {0, "*/15", kAccepted},      {0, "10-50/20", kAccepted},  {0, "!30", kAccepted},
      {0, "0-59/60", kAccepted},   {0, "*,5", kAccepted},       {1, "*/7", kAccepted},
      {1, "8-18/5,23", kAccepted}, {2, "1-31/10", kAccepted},   {2, "29", kAccepted},
      {3, "feb-apr", kAccepted},   {3, "JAN,jul", kAccepted},   {3, "2/3", kRefused},
      {4, "mon-fri", kAccepted},   {4, "7", kAccepted},         {4, "5-7", kAccepted},
      {4, "sun,SAT", kAccepted},   {4, "MON-FRI/2", kAccepted}, {0, "60", kOutOfRange},
      {2, "32", kOutOfRange},      {4, "8", kOutOfRange},       {4, "1#1", kRefused},
      {4, "mon#2", kRefused},      {0, "1x", kRefused},         {2, "1W", kRefused},
      {2, "L", kRefused},          {2, "?", kRefused},          {0, "H", kRefused},
      {0, "5,,10", kRefused},      {0, "5,", kRefused},         {0, "1-", kRefused},
      {0, "-1", kRefused},         {0, "+5", kRefused},         {0, "*/0", kRefused},
      {0, "1-5/0", kRefused},      {0, "5/10", kRefused},       {3, "dec-feb", kRefused},
      {0, "5-1", kRefused},        {0, "1-2-3", kRefused},      {4, "mo", kRefused},
      {0, "*x", kRefused},         {1, "**", kRefused},         {0, "!", kRefused},
  };
  const char* names[] = {"MIN", "HOUR", "DAY", "MONTH", "DOW"};
  std::vector<std::string> expressions;
  for (const Case& c : cases) {
    std::string fields[5] = {"*", "*", "*", "*", "*"};
    std::string text = c.text;
    if (text[0] == '!')
      text.erase(0, 1);  // Tavrix's stop mark changes no time
    fields[c.field] = text;
    expressions.push_back(fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " +
                          fields[4]);
  }
  const int y = 2026, m = 12, d = 22, hour = 8, minute = 0;
  std::vector<std::vector<std::string>> cron =
      croniter::Next(expressions, y, m, d, hour, minute, 20);
  ASSERT_EQ(cron.size(), std::size(cases)) << "python3-croniter answers every expression";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(names[c.field]) + " " + c.text);
    std::string fields[5] = {"*", "*", "*", "*", "*"};
    fields[c.field] = c.text;
    std::string line = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3] + " " +
                       fields[4] + " X.EXE";
    WriteFile("Tavrix.LOG", "");
    uint16_t status = 99;
    std::unique_ptr<QueueEntry> e(Process_Line(line, 7, kScheduleLine, status));
    std::string log = ReadFile("Tavrix.LOG");
    EXPECT_EQ(TimeFieldProblem(c.field, c.text).empty(), c.reading != kRefused);
    if (c.reading == kRefused) {
      EXPECT_FALSE(e);
      std::string note = "NOTE: Bad " + std::string(names[c.field]) + " field [ " + c.text + " ]: ";
      EXPECT_NE(log.find(note), std::string::npos) << log;
      continue;
    }
    ASSERT_TRUE(e) << log;
    std::vector<std::string> tavrix = TavrixNext(*e, LocalMinute(y, m, d, hour, minute), 20);
    if (c.reading == kOutOfRange) {
      EXPECT_NE(log.find(std::string("NOTE: Bad ") + names[c.field] + " [ "), std::string::npos);
      EXPECT_TRUE(tavrix.empty());
      continue;
    }
    EXPECT_EQ(log, "");
    EXPECT_EQ(tavrix, cron[i]);
  }
}

}  // namespace
