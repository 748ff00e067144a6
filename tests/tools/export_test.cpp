/*
 * Checks that entries carried over to systemd timers and Kubernetes cron jobs keep their due
 * minutes, their commands and usable names. Entry reads one line, and the tests hand the result to
 * the schedule, start and naming functions. For systemd the judge is an outside program:
 * systemd-analyze must be installed, and its next 20 times are compared with those of
 * NextDueMinute. The Kubernetes schedules are compared with fixed texts.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "queue/due.h"
#include "tools/exportentries.h"
#include "tools/exportkube.h"
#include "tools/exportsystemd.h"

namespace {

ExportEntry Entry(const std::string& line) {
  std::vector<ExportEntry> entries = ReadExportEntries(line + "\r\n");
  EXPECT_EQ(entries.size(), 1u) << line;
  // EXPECT_EQ reports a wrong count but doesn't leave the function, so an empty list needs its own
  // answer here.
  return entries.empty() ? ExportEntry{} : std::move(entries[0]);
}

// The lines of a command's standard output.
std::vector<std::string> Output(const std::string& command) {
  std::vector<std::string> lines;
  FILE* p = popen(command.c_str(), "r");
  char buf[512];
  // If popen fails the list stays empty. Lines keep their line ends, and one longer than 511 bytes
  // arrives in pieces.
  while (p && fgets(buf, sizeof buf, p))
    lines.emplace_back(buf);
  if (p)
    pclose(p);
  return lines;
}

std::string MinuteText(const DateTime& t) {
  char buf[32];
  // Zero-padded to 16 characters, the same form as the piece cut from systemd's output, so the two
  // compare as strings.
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hours, t.minutes);
  return buf;
}

DateTime NextMinute(const DateTime& t) {
  tm parts{};
  parts.tm_year = t.year - 1900;
  parts.tm_mon = t.month - 1;
  parts.tm_mday = t.day;
  parts.tm_hour = t.hours;
  // The minute may become 60 here; timegm carries it over. 23:59 on 31 December turns into 00:00
  // on 1 January, and gmtime_r then supplies the matching weekday.
  parts.tm_min = t.minutes + 1;
  time_t when = timegm(&parts);
  gmtime_r(&when, &parts);
  DateTime next;
  next.year = static_cast<uint16_t>(parts.tm_year + 1900);
  next.month = static_cast<uint8_t>(parts.tm_mon + 1);
  next.day = static_cast<uint8_t>(parts.tm_mday);
  next.hours = static_cast<uint8_t>(parts.tm_hour);
  next.minutes = static_cast<uint8_t>(parts.tm_min);
  next.weekday = static_cast<uint8_t>(parts.tm_wday);
  return next;
}

// systemd's next 20 elapses of the timer's OnCalendar= are Tavrix's next 20 due minutes.
TEST(ExportSystemd, TimersElapseAtTavrixsDueMinutes) {
  const char* lines[] = {
      "0 8 * * 1-5 x.sh",
      "*/15 9-17 * * * x.sh",
      "0 0 13 * 5 x.sh",
      "30 4 1,15 jan,jul sun x.sh",
      "0 0 29 2 * x.sh",
      "0 0 * * 7 x.sh",
      "!30 * * * * x.sh",
      "1-5,58 */6 * * * x.sh",
      "0 12 31 * * x.sh",
      "23 0-20/2 * * mon-fri x.sh",
      "5 4 * 2-11/3 sat,sun x.sh",
      "0 0 1-7 * 1 x.sh",
      "@hourly x.sh",
      "@daily x.sh",
      "@weekly x.sh",
      "@monthly x.sh",
      "@yearly x.sh",
      "70,10 25,3 * * * x.sh",
  };
  // The child process inherits this, so systemd-analyze reads the calendar and prints its times in
  // UTC, as NextMinute counts them.
  setenv("TZ", "UTC", 1);
  tzset();
  for (const char* line : lines) {
    ExportEntry e = Entry(line);
    ASSERT_EQ(CarryProblem(*e.entry), "") << line;
    std::string calendar = OnCalendar(*e.entry);
    std::vector<std::string> theirs;
    // The base time lies two seconds before 08:00, so that a timer due at 08:00 sharp is the first
    // one reported. On Tavrix's side the search starts at 08:00 itself.
    for (const std::string& out :
         Output("systemd-analyze calendar --iterations=20 --base-time='2026-12-22 07:59:58 UTC' '" +
                calendar + "' 2>&1")) {
      size_t at = out.find(": ");
      // From the colon, two characters lead to the weekday and four more pass over "Tue ", hence
      // 6. The next 16 are the date and time down to the minute.
      if (out.find("Next elapse:") != std::string::npos || out.find("Iter. #") != std::string::npos)
        theirs.push_back(out.substr(at + 6, 16));  // "Tue 2026-12-22 08:00:00 UTC"
    }
    // A missing tool or a refused calendar text yields fewer than 20 times and stops the test
    // here.
    ASSERT_EQ(theirs.size(), 20u) << calendar;
    std::vector<std::string> ours;
    DateTime from;
    from.year = 2026, from.month = 12, from.day = 22, from.hours = 8, from.minutes = 0;
    for (int i = 0; i < 20; ++i) {
      std::optional<DateTime> due = NextDueMinute(*e.entry, from);
      ASSERT_TRUE(due) << line;
      ours.push_back(MinuteText(*due));
      // The search includes the minute it starts from, so without this step the same due minute
      // would be found again.
      from = NextMinute(*due);
    }
    EXPECT_EQ(theirs, ours) << line << " as OnCalendar=" << calendar;
  }
  unsetenv("TZ");
  tzset();
}

TEST(ExportEntries, WhatCannotBeCarriedSaysWhy) {
  struct Case {
    const char* line;
    const char* reason;  // a part of it
  } cases[] = {
      {"0 8 * * * /M:check.sh x.sh", "macro check"},
      {"@reboot x.sh", "@reboot"},
      {"0 8 * * * /FG /NU:3 x.sh", "/FG, /NU"},
      {"0 8 * * * /WIND- x.sh", "/WIND, minimised"},
      {"0 8 31 2 * x.sh", "never due"},
      {"0 8 * 13 * x.sh", "never due"},
      {"0 24 * * * x.sh", "never due"},
  };
  // 31 February, month 13 and hour 24 are still read as entries; they are turned away because no
  // minute ever matches them.
  for (const Case& c : cases)
    EXPECT_NE(CarryProblem(*Entry(c.line).entry).find(c.reason), std::string::npos)
        << c.line << ": " << CarryProblem(*Entry(c.line).entry);
  EXPECT_EQ(CarryProblem(*Entry("0 8 * * * /BG /FULL x.sh").entry), "");
}

TEST(ExportEntries, TheStartAsTavrixMakesIt) {
  // ls has no extension, so the command goes to the shell as one unsplit text, with $HOME left for
  // the shell to expand.
  StartCommand shell = StartOf(*Entry("0 8 * * * ls -l \"$HOME\"").entry, "/srv/work");
  EXPECT_EQ(shell.argv, (std::vector<std::string>{"/bin/sh", "-c", "ls -l \"$HOME\""}));
  EXPECT_EQ(shell.directory, "/srv/work");
  EXPECT_EQ(shell.path.rfind("/srv/work:", 0), 0u);
  StartCommand direct =
      StartOf(*Entry("0 8 * * * jobs\\nightly.sh --all \"two words\"").entry, "/srv");
  // The folder moves from the program into the working directory, leaving the bare name as the
  // first argument. A leading backslash, as in the last check, makes the path absolute, so /srv
  // isn't put before it.
  EXPECT_EQ(direct.argv, (std::vector<std::string>{"nightly.sh", "--all", "two words"}));
  EXPECT_EQ(direct.directory, "/srv/jobs");
  EXPECT_EQ(StartOf(*Entry("0 8 * * * \\opt\\x.sh").entry, "/srv").directory, "/opt");
}

TEST(ExportSystemd, WordsKeepTheirDollarsPercentsAndQuotes) {
  // With true, a dollar is doubled so that systemd doesn't expand it; with false, as for the PATH
  // assignment, it stays single. A percent sign is doubled because systemd reads it as the start
  // of a specifier.
  EXPECT_EQ(UnitWord("echo \"50%\" $HOME \\n", true), "\"echo \\\"50%%\\\" $$HOME \\\\n\"");
  EXPECT_EQ(UnitWord("PATH=/a b:$PATH", false), "\"PATH=/a b:$PATH\"");
  std::string name = UnitName(Entry("0 8 * * * w\xC3\xA9ird%name$.sh"));
  EXPECT_EQ(name.rfind("tavrix-w", 0), 0u) << name;
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_."), std::string::npos)
      << name;
}

TEST(ExportKubernetes, BothDaysGoToTheGuard) {
  struct Case {
    const char* line;
    const char* schedule;
    bool guarded;
  } cases[] = {
      {"0 8 * * 1-5 x.sh", "0 8 * * 1,2,3,4,5", false},
      {"0 0 13 * 5 x.sh", "0 0 13 * *", true},
      {"*/20 1 1,15 jan * x.sh", "0,20,40 1 1,15 1 *", false},
      {"0 0 * * 7 x.sh", "0 0 * * 0", false},
      {"@weekly x.sh", "0 0 * * 0", false},
  };
  // Cron starts a job when either the day of the month or the weekday matches, but Tavrix wants
  // both. For "0 0 13 * 5" the weekday is therefore dropped from the schedule and left to the
  // guard, which lets only a Friday the 13th through.
  for (const Case& c : cases) {
    bool guarded = false;
    EXPECT_EQ(CronSchedule(*Entry(c.line).entry, guarded), c.schedule) << c.line;
    EXPECT_EQ(guarded, c.guarded) << c.line;
  }
  // date +%w prints 0 for Sunday to 6 for Saturday. On other days the job ends with 0, so it
  // doesn't count as failed; otherwise exec replaces the shell with the command and its arguments.
  EXPECT_EQ(WeekdayGuard(*Entry("0 0 13 * 5,6 x.sh").entry),
            "case $(date +%w) in 5|6) ;; *) exit 0 ;; esac; exec \"$0\" \"$@\"");
}

TEST(ExportKubernetes, NamesAreShortLowerCaseAndKeepTheKey) {
  ExportEntry e = Entry("0 8 * * * Nightly_Backup.Of.Everything.We.Have.And.More.sh");
  std::string name = CronJobName(e);
  // Kubernetes allows a CronJob name 52 characters, as it adds up to 11 for each job and stops at
  // 63.
  EXPECT_LE(name.size(), 52u);
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos);
  // The end of the key survives the shortening, which keeps entries with the same long beginning
  // apart.
  EXPECT_EQ(name.substr(name.size() - 8), e.key.substr(e.key.size() - 8));
  EXPECT_EQ(name.rfind("tavrix-nightly-backup-of-", 0), 0u) << name;
}

}  // namespace
