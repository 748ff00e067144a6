/*
 * Runs crontab text through ImportCrontab and checks both halves of its result: the data file
 * text, where a line that can't be carried over stays as a "#" remark, and the reports that tell
 * the user what changed. Carried lines go back through Process_Line, and the times of the
 * resulting entries are compared with those cronmatch works out from the original cron fields. So
 * the import is judged by when things run and not by how the schedule is spelled. The twenty-line
 * crontab serves the first two tests; the last one imports one line at a time.
 */
#include "tools/importcrontab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "log/log.h"
#include "queue/parser.h"
#include "tests/fixture.h"
#include "tests/queue/cronfixture.h"
#include "tests/queue/cronmatch.h"
#include "tests/queue/duetimes.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    // The expectation above only records a failure and lets the loop go on. Without this exit,
    // npos + 2 would wrap round to 1 and the loop would scan the same text again for ever.
    if (end == std::string::npos)
      break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

class ImportCrontabTest : public CronFixture {};

// Twenty typical lines, numbered as the reports number them.
const char* const kCrontab =
    "# m h dom mon dow command\n"                            // 1
    "SHELL=/bin/sh\n"                                        // 2
    "PATH=/usr/local/bin:/usr/bin:/bin\n"                    // 3
    "MAILTO=ann@example.org\n"                               // 4
    "*/5 * * * * /usr/local/bin/poll-queue\n"                // 5
    "0 2 * * * /home/ann/bin/backup.sh --full\n"             // 6
    "30 6 * * mon-fri /usr/bin/report.py\n"                  // 7
    "0 */4 * * * check-disk\n"                               // 8
    "15 14 1 * * /usr/local/bin/monthly.sh\n"                // 9
    "0 22 * * 1-5 /usr/bin/cleanup -q\n"                     // 10
    "23 0-23/2 * * * echo hello\n"                           // 11
    "5 4 * * sun /usr/bin/weekly\n"                          // 12
    "0 0 1,15 * 5 /usr/bin/payday\n"                         // 13
    "@daily /usr/bin/rotate\n"                               // 14
    "@reboot /usr/bin/warm-cache\n"                          // 15
    "0 9 1 jan,jul * /usr/bin/semiannual\n"                  // 16
    "0 12 * * 7 /usr/bin/sunday-noon\n"                      // 17
    "*/10\t8-18\t*\t*\t1-5\t/usr/bin/office\n"               // 18
    "0 3 * * * /usr/bin/dump.sh > /var/log/dump.log 2>&1\n"  // 19
    "0 1 * * * date +%Y-%m-%d\r\n";                          // 20

TEST_F(ImportCrontabTest, CarriedLinesRunWhenCronRunsThem) {
  CrontabImport result = ImportCrontab(kCrontab);
  std::vector<std::string> out = Lines(result.dataFile);

  // The crontab line, its time fields as cron reads them, and the command as Tavrix writes it.
  struct Carried {
    // Used only to name the failing row. The row finds its output by the command, so two rows must
    // not share a command.
    int line;
    const char* cronFields;
    // A path from the root gains "C:" in front, while a bare name such as check-disk stays as it
    // is. The whole rest of the output line is expected here, arguments included.
    const char* command;
  } carried[] = {
      {5, "*/5 * * * *", "C:/usr/local/bin/poll-queue"},
      {6, "0 2 * * *", "C:/home/ann/bin/backup.sh --full"},
      {7, "30 6 * * mon-fri", "C:/usr/bin/report.py"},
      {8, "0 */4 * * *", "check-disk"},
      {9, "15 14 1 * *", "C:/usr/local/bin/monthly.sh"},
      {10, "0 22 * * 1-5", "C:/usr/bin/cleanup -q"},
      {11, "23 0-23/2 * * *", "echo hello"},
      {12, "5 4 * * sun", "C:/usr/bin/weekly"},
      {13, "0 0 1,15 * 5", "C:/usr/bin/payday"},
      {14, "@daily", "C:/usr/bin/rotate"},
      {16, "0 9 1 jan,jul *", "C:/usr/bin/semiannual"},
      {17, "0 12 * * 7", "C:/usr/bin/sunday-noon"},
      {18, "*/10 8-18 * * 1-5", "C:/usr/bin/office"},
      {20, "0 1 * * *", "date +%Y-%m-%d"},
  };
  // The count starts on Tuesday, 22 December 2026, at 08:00, close to the year's end, so the rows
  // must carry on into later years. Row 16, with two runs a year, needs its eight runs from
  // January 2027 to July 2030.
  const int y = 2026, m = 12, d = 22, hour = 8, minute = 0;
  const size_t runs = 8;
  size_t entries = 0;
  for (const Carried& c : carried) {
    SCOPED_TRACE(c.line);
    std::set<std::string> tavrix;  // a day that is both day and weekday runs two entries at once
    for (const std::string& line : out) {
      // Finds the output lines of this row by their ending: a blank and then the command. The
      // length is tested first because the subtraction in compare is unsigned and would wrap on a
      // shorter line. The loop doesn't stop at the first match, since one crontab line can give
      // two entries.
      if (line.size() < strlen(c.command) + 1 ||
          line.compare(line.size() - strlen(c.command) - 1, std::string::npos,
                       " " + std::string(c.command)) != 0)
        continue;
      std::string text = line;
      uint16_t status = 99;
      // The caller owns the entry that Process_Line hands back, so each one is freed at the end of
      // its turn.
      std::unique_ptr<QueueEntry> e(Process_Line(text, 1, kScheduleLine, status));
      ASSERT_TRUE(e) << line;
      ++entries;
      for (const std::string& t : TavrixNext(*e, LocalMinute(y, m, d, hour, minute), runs))
        tavrix.insert(t);
    }
    std::optional<cronmatch::Times> cron = cronmatch::Read(c.cronFields);
    ASSERT_TRUE(cron);
    // Row 13, "0 0 1,15 * 5", shows why the times are merged: 1 January 2027 is a Friday, so the
    // entry for days and the one for weekdays both give it, while cron runs the command once.
    std::vector<std::string> expected = cronmatch::Next(*cron, y, m, d, hour, minute, runs, true);
    std::vector<std::string> got(tavrix.begin(), tavrix.end());
    // Two entries can give up to sixteen times. Each supplied its own first eight, so the first
    // eight of the merged set are the right ones. The minimum keeps resize from padding a short
    // list with empty strings. The set sorts by text, which must also be the order of time for the
    // comparison to hold.
    got.resize(std::min(got.size(), runs));
    EXPECT_EQ(got, expected);
  }
  // The table's 14 rows therefore give 15 entries.
  EXPECT_EQ(entries, std::size(carried) + 1);  // line 13 became two

  // @reboot is carried too, and only the clock never finds it due.
  auto reboot = std::find(out.begin(), out.end(), "@reboot C:/usr/bin/warm-cache");
  // Stops the test here, because the iterator is dereferenced next.
  ASSERT_NE(reboot, out.end());
  std::string text = *reboot;
  uint16_t status = 99;
  std::unique_ptr<QueueEntry> e(Process_Line(text, 1, kScheduleLine, status));
  ASSERT_TRUE(e);
  EXPECT_TRUE(RunsAtStart(*e));

  // Nothing else became an entry: the rest are remarks or blank.
  size_t schedule = 0;
  // Counts the lines that are neither empty nor remarks: the 15 entries above and the @reboot line
  // make 16. A line carried over by mistake would raise the count.
  for (const std::string& line : out)
    schedule += !line.empty() && line[0] != '#';
  EXPECT_EQ(schedule, entries + 1);
  // The one note: the "%" that Tavrix passes on as written.
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("NOTE: '%' is passed to the program as written"), std::string::npos) << log;
}

TEST_F(ImportCrontabTest, ReportsNameTheLineAndTheReason) {
  // A report doesn't mean that a line was dropped: 13, 15 and 20 are carried over and still
  // reported, because they behave differently from cron.
  CrontabImport result = ImportCrontab(kCrontab);
  struct Report {
    int line;
    const char* reason;
  } expected[] = {
      {2, "SHELL= not carried over: programs get the environment Tavrix started with"},
      {3, "PATH= not carried over"},
      {4, "MAILTO not carried over: Tavrix sends no mail"},
      {13, "cron runs on either, so it becomes two lines"},
      {15, "@reboot runs once each time Tavrix starts"},
      {19, "not carried over: shell syntax"},
      {20, "'%' is cron's input separator"},
  };
  // Must stop on a mismatch, as the loop below uses one index for both lists. The reports are
  // expected in the order of the crontab lines.
  ASSERT_EQ(result.reports.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    std::string head = "line " + std::to_string(expected[i].line) + ": ";
    EXPECT_EQ(result.reports[i].rfind(head, 0), 0u) << result.reports[i];
    EXPECT_NE(result.reports[i].find(expected[i].reason), std::string::npos) << result.reports[i];
  }
  std::vector<std::string> out = Lines(result.dataFile);
  // What isn't carried over stays readable in the data file: the original text follows "# "
  // unchanged, without the "C:" that carried commands get.
  EXPECT_NE(std::find(out.begin(), out.end(), "# MAILTO=ann@example.org"), out.end());
  EXPECT_NE(
      std::find(out.begin(), out.end(), "# 0 3 * * * /usr/bin/dump.sh > /var/log/dump.log 2>&1"),
      out.end());
}

TEST_F(ImportCrontabTest, SingleLines) {
  // Each crontab here is one line without a line end, and exactly one line ending in CR LF must
  // come back. "#$" gets a blank in between, because "#$" opens an entry's comment in the data
  // file. Redirection is kept for a .cmd program, though the same sign after a .sh program counts
  // as shell syntax.
  struct Case {
    const char* crontab;
    const char* written;  // the data file line; a remark when it is not carried over
    const char* report;   // nullptr: none
  } cases[] = {
      {"#$ not a comment of Tavrix", "# $ not a comment of Tavrix", nullptr},
      {"  # indented remark", "# indented remark", nullptr},
      {"@often /bin/x", "# @often /bin/x", "not carried over: '@often' is no schedule word"},
      {"0 8 * *", "# 0 8 * *", "not carried over: fewer than five time fields"},
      {"0 8 * * *   ", "# 0 8 * * *", "not carried over: no command"},
      {"* * * * * /bin/rm /tmp/*.old", "* * * * * C:/bin/rm /tmp/*.old", nullptr},
      {"* * * * * /opt/x.sh 'a b'", "# * * * * * /opt/x.sh 'a b'", "shell syntax"},
      {"* * * * * /opt/x.cmd > /dev/null", "* * * * * C:/opt/x.cmd > /dev/null", nullptr},
      {"* * * * * /opt/run.sh 0123456789012345678901234567890123456789012345678901",
       "# * * * * * /opt/run.sh 0123456789012345678901234567890123456789012345678901",
       "longer than Tavrix keeps"},
      {"0 0 * * * echo 100\\% done", "0 0 * * * echo 100\\% done", nullptr},
  };
  // The remark has 302 characters, of which 255 are kept and 47 dropped. A second piece on its own
  // line would begin with "r" and no longer be a remark.
  const std::string remark = "# " + std::string(300, 'r');
  EXPECT_EQ(ImportCrontab(remark).dataFile, remark.substr(0, 255) + "\r\n");  // never in pieces
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crontab);
    CrontabImport result = ImportCrontab(c.crontab);
    EXPECT_EQ(result.dataFile, std::string(c.written) + "\r\n");
    if (c.report) {
      ASSERT_EQ(result.reports.size(), 1u);
      EXPECT_NE(result.reports[0].find(c.report), std::string::npos) << result.reports[0];
    } else {
      // Compared with an empty list instead of testing the size, so that a failure prints the
      // unwanted reports.
      EXPECT_EQ(result.reports, std::vector<std::string>{});
    }
  }
}

}  // namespace
