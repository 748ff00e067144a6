/*
 * Checks how crontabs are brought over: the data file lines, scripts and reports that
 * ImportCrontab makes of whole corpus files and of single lines. The corpus test follows each
 * report back to its source line, parses the written lines with Process_Line and compares the
 * minutes they come due with croniter's for the same expression. The later tests fix exact script
 * texts, the line and last report for one input each, and the words a direct start makes of quoted
 * arguments, with the shell as reference. Options gives them all the same user and script
 * directory.
 */
#include "tools/importcrontab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "log/log.h"
#include "platform/sessions.h"
#include "queue/cronwords.h"
#include "queue/parser.h"
#include "tests/fixture.h"
#include "tests/queue/cronfixture.h"
#include "tests/queue/croniter.h"
#include "tests/queue/duetimes.h"
#include "tests/tools/shellwords.h"

namespace {

// Cuts the text at CR LF and leaves the line ends out. A rest without one fails the test and is
// dropped: "a\r\nb" gives only "a". An empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    if (end == std::string::npos)
      break;
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

// A file that cannot be opened gives an empty text and no failure here, so the corpus test asserts
// that the text is not empty before it counts on it.
std::string Corpus(const std::string& name) {
  std::ifstream in(std::string(TVX_CRONTABS) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Written lines name a script in this directory with a drive in front, which is why the expected
// texts begin with C:/srv/tavrix/Tavrix.CRON/.
constexpr const char* kScripts = "/srv/tavrix/Tavrix.CRON";

ImportOptions Options(const std::string& source, bool system = false) {
  return ImportOptions{source, system, "root", kScripts, ""};
}

class ImportCrontabTest : public CronFixture {};

// Real crontabs: every line cron would run is written with cron's times (python3-croniter's
// next 20 minutes, a day-of-month and weekday line as two lines together), or refused with a
// report; the refused ones are exactly those cron itself would not run here.
TEST_F(ImportCrontabTest, CorpusLinesComeOverWithCronsTimesOrAreRefused) {
  CritSec lock;
  struct File {
    const char* name;
    bool system;
    // Line numbers counted from 1. The whole set is compared, so one refusal too many fails just
    // as one too few does.
    std::set<int> refused;
  } files[] = {
      {"etc-crontab", true, {}},
      {"cron.d-sysstat", true, {}},
      {"cron.d-php", true, {}},
      {"cron.d-popularity-contest", true, {}},
      {"cron.d-e2scrub_all", true, {}},
      {"crontab.5-examples", false, {}},
      {"user-crontab", false, {23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 39}},
  };
  // Croniter and Tavrix both count from this minute, so their lists can be compared text by text.
  const int y = 2026, m = 12, d = 22, hour = 8, minute = 0;
  const size_t runs = 20;
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    std::string text = Corpus(f.name);
    ASSERT_FALSE(text.empty());
    CrontabImport result = ImportCrontab(text, Options(f.name, f.system));
    std::map<int, std::vector<std::string>> written;
    std::set<int> refused;
    // A report reads "name:number: kind: text". atoi stops at the colon after the number, and the
    // first ": " is the one behind the number, since the colon after the name is followed by a
    // digit.
    for (const std::string& report : result.reports) {
      std::string head = std::string(f.name) + ":";
      ASSERT_EQ(report.rfind(head, 0), 0u) << report;
      int number = atoi(report.c_str() + head.size());
      std::string what = report.substr(report.find(": ") + 2);
      // One source line can have several "wrote: " reports, so its data lines are gathered in a
      // list under its number.
      if (what.rfind("wrote: ", 0) == 0)
        written[number].push_back(what.substr(7));
      else if (what.rfind("refused: ", 0) == 0)
        refused.insert(number);
    }
    EXPECT_EQ(refused, f.refused);
    EXPECT_EQ(result.refused, !f.refused.empty());

    // Each command line of the source, by number, with the times cron reads in it.
    std::vector<std::string> expressions;
    std::vector<int> numbers;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::vector<std::string_view> words = BlankWords(line);
      // Blank lines, remarks and variable settings start nothing and have no times to compare. The
      // loop has counted them all the same, so the numbers stay those of the reports.
      if (words.empty() || words[0][0] == '#' || !EnvironmentName(line).empty())
        continue;
      bool refusedHere = refused.count(number) > 0;
      // Exactly one of the two must hold: a command line both refused and written fails, and so
      // does one that is neither, which would have been lost silently.
      EXPECT_NE(refusedHere, written.count(number) > 0) << "line " << number << ": " << line;
      if (refusedHere || IsRebootWord(words[0]))
        continue;
      // An @ word is the whole schedule, otherwise it is five fields. "@hourly root x" gives
      // "@hourly" and "17 * * * * root x" gives "17 * * * *"; user and command stay out.
      size_t fields = words[0][0] == '@' ? 1 : 5;
      std::string expression;
      for (size_t i = 0; i < fields; ++i)
        expression += (i ? " " : "") + std::string(words[i]);
      expressions.push_back(expression);
      numbers.push_back(number);
    }
    // One call serves all expressions of the file. Answer i belongs to expressions[i] and
    // numbers[i], which the size check below guards before the loop indexes them.
    std::vector<std::vector<std::string>> cron =
        croniter::Next(expressions, y, m, d, hour, minute, runs);
    ASSERT_EQ(cron.size(), expressions.size());
    for (size_t i = 0; i < numbers.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(numbers[i]) + ": " + expressions[i]);
      // Joins the minutes of all data lines written for one source line, in text order. A minute
      // that two of them share counts once, as cron starts the command once.
      std::set<std::string> tavrix;
      for (const std::string& dataLine : written[numbers[i]]) {
        // Emptied before each parse, so that any message found afterwards comes from this line.
        WriteFile("Tavrix.LOG", "");
        std::string parsed = dataLine;
        uint16_t status = 99;
        std::unique_ptr<QueueEntry> e(Process_Line(parsed, 1, kScheduleLine, status));
        ASSERT_TRUE(e) << dataLine;
        EXPECT_EQ(ReadFile("Tavrix.LOG"), "") << dataLine;
        for (const std::string& t : TavrixNext(*e, LocalMinute(y, m, d, hour, minute), runs))
          tavrix.insert(t);
      }
      std::vector<std::string> got(tavrix.begin(), tavrix.end());
      // Each data line gave up to 20 minutes, so two lines can give 40; the first 20 of the joined
      // list are the ones to compare. The min keeps resize from filling a shorter list with empty
      // texts.
      got.resize(std::min(got.size(), runs));
      EXPECT_EQ(got, cron[i]);
    }
  }
}

// A missing script gives a text that names it, so a failed comparison shows which one was
// expected.
std::string ScriptOf(const CrontabImport& result, const std::string& name) {
  for (const ImportScript& s : result.scripts)
    if (s.name == name)
      return s.text;
  return "(no script " + name + ")";
}

// What a script holds: the chosen shell, the crontab's variables, the "%" text as the input,
// otherwise an input that ends at once, and the command as cron reads it.
TEST_F(ImportCrontabTest, ScriptsRunTheCommandAsCronDoes) {
  CrontabImport examples = ImportCrontab(Corpus("crontab.5-examples"), Options("crontab.5"));
  // The command is one single-quoted argument of -c, so the apostrophe in It's is spelled '\'':
  // close the quotes, an escaped quote, open them again. The heredoc's end word is quoted to keep
  // the shell from expanding anything in the input.
  EXPECT_EQ(ScriptOf(examples, "crontab.5-11.sh"),
            "#!/bin/sh\n"
            "# crontab.5 line 11, as cron runs it (made by tvxctl import-crontab)\n"
            "SHELL=/bin/bash; export SHELL\n"
            "exec /bin/bash -c 'mail -s \"It'\\''s 10pm\" joe' <<'TAVRIX_INPUT'\n"
            "Joe,\n"
            "\n"
            "Where are your kids?\n"
            "TAVRIX_INPUT\n");
  // Single quotes leave $HOME alone in the script; the bash that runs the command expands it.
  EXPECT_EQ(ScriptOf(examples, "crontab.5-7.sh"),
            "#!/bin/sh\n"
            "# crontab.5 line 7, as cron runs it (made by tvxctl import-crontab)\n"
            "SHELL=/bin/bash; export SHELL\n"
            "exec /bin/bash -c '$HOME/bin/daily.job >> $HOME/tmp/out 2>&1' </dev/null\n");
  std::vector<std::string> out = Lines(examples.dataFile);
  EXPECT_NE(
      std::find(out.begin(), out.end(), "0 22 * * 1-5 C:/srv/tavrix/Tavrix.CRON/crontab.5-11.sh"),
      out.end());

  // In a crontab \% stands for a plain percent sign, so date's format reaches the command without
  // backslashes.
  CrontabImport user = ImportCrontab(Corpus("user-crontab"), Options("user-crontab"));
  EXPECT_NE(ScriptOf(user, "user-crontab-20.sh")
                .find("exec /bin/sh -c 'tar czf /var/backups/home-$(date +%Y%m%d).tgz /home/ann' "
                      "</dev/null\n"),
            std::string::npos);
  EXPECT_NE(
      ScriptOf(user, "user-crontab-22.sh").find("read x; echo \"read-rc=$?\" > out' </dev/null"),
      std::string::npos);
  // The variables are exported before exec, as nothing after it would run. A value with a blank is
  // quoted.
  EXPECT_NE(ScriptOf(user, "user-crontab-37.sh")
                .find("SHELL=/bin/bash; export SHELL\nGREETING='hello world'; export GREETING\n"
                      "exec /bin/bash -c"),
            std::string::npos);
  EXPECT_NE(ScriptOf(user, "user-crontab-11.sh").find("exec /bin/sh -c '~/bin/t.sh'"),
            std::string::npos);
  // A heredoc's end word that the input holds is made longer.
  CrontabImport clash = ImportCrontab("* * * * * cat%TAVRIX_INPUT%x", Options("c"));
  // The input is the two lines TAVRIX_INPUT and x. With the usual end word the heredoc would end
  // at its first line and x would never reach cat.
  EXPECT_NE(ScriptOf(clash, "c-1.sh").find("<<'TAVRIX_INPUT_'\nTAVRIX_INPUT\nx\nTAVRIX_INPUT_\n"),
            std::string::npos);
}

// Each crontab here is a single line, so its reports carry number 1 and the data file has one
// line. A simple program is written directly, with C: before an absolute path; single quotes, a
// leading assignment, an escaped percent sign or && lead to the script c-1.sh instead.
TEST_F(ImportCrontabTest, SingleLines) {
  struct Case {
    const char* crontab;
    bool system;
    const char* written;  // the data file line; a remark when it is not carried over
    // Compared as a prefix after "c:1: ", so a bare "wrote: " accepts whatever follows. nullptr
    // demands that there are no reports at all.
    const char* report;   // the last report's text
  } cases[] = {
      {"#$ not a comment of Tavrix", false, "# $ not a comment of Tavrix", nullptr},
      {"  # indented remark", false, "# indented remark", nullptr},
      {"@often /bin/x", false, "# @often /bin/x", "refused: '@often' is no schedule word"},
      {"0 8 * *", false, "# 0 8 * *", "refused: fewer than five time fields"},
      {"0 8 * * *   ", false, "# 0 8 * * *", "refused: no command"},
      {"* * * * * /bin/rm /tmp/*.old", false, "* * * * * C:/bin/rm /tmp/*.old </dev/null",
       "wrote: * * * * * C:/bin/rm /tmp/*.old </dev/null"},
      {"* * * * * x.py \"a b\" c", false, "* * * * * x.py \"a b\" c", "wrote: "},
      {"* * * * * x.py a\"b c\"", false, "* * * * * C:/srv/tavrix/Tavrix.CRON/c-1.sh", "wrote: "},
      {"* * * * * /opt/x.sh 'a b'", false, "* * * * * C:/srv/tavrix/Tavrix.CRON/c-1.sh", "wrote: "},
      {"* * * * * LANG=C.UTF-8 /usr/bin/sort -o /tmp/s /tmp/s", false,
       "* * * * * C:/srv/tavrix/Tavrix.CRON/c-1.sh", "wrote: "},
      {"* * * * * /opt/x.cmd > /dev/null", false, "* * * * * C:/opt/x.cmd > /dev/null </dev/null",
       "wrote: "},
      {"* * * * * /opt/run.sh 0123456789012345678901234567890123456789012345678901", false,
       "* * * * * C:/srv/tavrix/Tavrix.CRON/c-1.sh", "wrote: "},
      {"0 0 * * * echo 100\\% done", false, "0 0 * * * C:/srv/tavrix/Tavrix.CRON/c-1.sh",
       "wrote: "},
      {"17 * * * * root cd / && run-parts /etc/cron.hourly", true,
       "17 * * * * C:/srv/tavrix/Tavrix.CRON/c-1.sh", "wrote: "},
      {"17 * * * * root /usr/bin/true", true, "17 * * * * C:/usr/bin/true </dev/null", "wrote: "},
      {"@hourly root /usr/bin/true", true, "@hourly C:/usr/bin/true </dev/null", "wrote: "},
      {"17 * * * * ann /usr/bin/true", true, "# 17 * * * * ann /usr/bin/true",
       "refused: it runs as ann, and Tavrix starts programs as root only"},
      {"17 * * * *", true, "# 17 * * * *", "refused: no user field"},
      {"TZ=UTC", false, "# TZ=UTC", "note: TZ set: the lines below it are refused"},
      {"0 0 * * 1#1 /usr/bin/true", false, "# 0 0 * * 1#1 /usr/bin/true",
       "refused: the DOW field '1#1' is not cron's: '1#1' is no number or name"},
  };
  // 302 characters go in; a single line of 255 and its CR LF come out, and the rest is dropped.
  const std::string remark = "# " + std::string(300, 'r');
  EXPECT_EQ(ImportCrontab(remark).dataFile, remark.substr(0, 255) + "\r\n");  // never in pieces
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crontab);
    CrontabImport result = ImportCrontab(c.crontab, Options("c", c.system));
    EXPECT_EQ(result.dataFile, std::string(c.written) + "\r\n");
    if (c.report) {
      ASSERT_FALSE(result.reports.empty());
      EXPECT_EQ(result.reports.back().rfind(std::string("c:1: ") + c.report, 0), 0u)
          << result.reports.back();
    } else {
      EXPECT_EQ(result.reports, std::vector<std::string>{});
    }
    // Only a refusal sets the flag: the note on TZ leaves it clear. The null test comes first
    // because a std::string must not be made from nullptr.
    EXPECT_EQ(result.refused, c.report && std::string(c.report).rfind("refused", 0) == 0);
  }
  // Under another zone, lines are refused until the zone is cleared.
  CrontabImport zoned = ImportCrontab(
      "CRON_TZ=Asia/Tokyo\n0 9 * * * /bin/a\nCRON_TZ=\n0 9 * * * /bin/b\n", Options("z"));
  EXPECT_EQ(Lines(zoned.dataFile),
            (std::vector<std::string>{"# CRON_TZ=Asia/Tokyo", "# 0 9 * * * /bin/a",
                                      "# CRON_TZ=", "0 9 * * * C:/bin/b </dev/null"}));
  EXPECT_NE(zoned.reports[1].find("z:2: refused: CRON_TZ=Asia/Tokyo (line 1)"), std::string::npos)
      << zoned.reports[1];
}

}  // namespace

namespace {

// A line written for Tavrix's direct start gives the program the words cron's shell would; one
// whose quoting the direct start reads otherwise runs through a script instead.
TEST_F(ImportCrontabTest, DirectStartReadsQuotesAsTheShellDoes) {
  // Arguments whose line came over unchanged. The set is compared at the end, or an import that
  // sent everything through scripts would pass without one comparison of words.
  std::set<std::string> plain;
  for (const char* args : {"\"end of day\"", "a \"b c\" d", "\"x\"", "one two", "\"\"", "a\"b c\"",
                           "\"a b\"c", "'a b'", "\"a  b\" \"c\"", "\"a\"\"b\""}) {
    SCOPED_TRACE(args);
    std::string line = std::string("* * * * * t.py ") + args;
    CrontabImport result = ImportCrontab(line, Options("q"));
    std::vector<std::string> out = Lines(result.dataFile);
    ASSERT_EQ(out.size(), 1u);
    // t.py has no path to put a drive before, so a direct start leaves the line exactly as it was.
    // Any difference means a script, and there must be just one.
    if (out[0] != line) {
      EXPECT_EQ(result.scripts.size(), 1u) << out[0];
      continue;
    }
    // For example "a  b" "c" must give the two words a  b and c, with both blanks kept.
    EXPECT_EQ(SplitInputs(args), ShellWords(args));
    plain.insert(args);
  }
  // Six of the ten start directly. The other four have single quotes or a quote that opens or
  // closes inside a word, such as a"b c".
  EXPECT_EQ(plain, (std::set<std::string>{"\"end of day\"", "a \"b c\" d", "\"x\"", "one two",
                                          "\"\"", "\"a  b\" \"c\""}));
}

}  // namespace
