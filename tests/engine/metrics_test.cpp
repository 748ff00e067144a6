#include "engine/metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "atpipe/atfile.h"
#include "atpipe/atid.h"
#include "common/version.h"
#include "engine/clockthread.h"
#include "engine/entrykey.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/engine/endsfixture.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

// The samples as Prometheus' own parser reads the text: "name{label=value,...}" -> value, labels
// sorted; the family's type under "TYPE name". Debian's python, which has Debian's parser.
std::map<std::string, std::string> Parse(const std::string& text) {
  WriteFile("metrics.prom", text);
  // Whole values are printed as integers, so 3.0 is read as "3" while 2.5 stays "2.5". A value
  // that is not finite makes int() raise, which ends the script with an error.
  const char* script =
      "import sys\n"
      "from prometheus_client.parser import text_string_to_metric_families\n"
      "for f in text_string_to_metric_families(open('metrics.prom').read()):\n"
      "    print('TYPE %s %s' % (f.name, f.type))\n"
      "    for s in f.samples:\n"
      "        labels = ','.join('%s=%s' % kv for kv in sorted(s.labels.items()))\n"
      "        v = s.value\n"
      "        print('%s{%s} %s' % (s.name, labels, int(v) if v == int(v) else v))\n";
  WriteFile("parse.py", script);
  std::map<std::string, std::string> samples;
  // Error output is merged in and may end up among the samples, so a refusal is recognized by the
  // exit status below.
  FILE* p = popen("/usr/bin/python3 parse.py 2>&1", "r");
  if (!p)
    return samples;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n')
      l.pop_back();
    // The split is at the last space because label values may hold spaces themselves; the value
    // after it never does.
    size_t space = l.rfind(' ');
    samples[l.substr(0, space)] = l.substr(space + 1);
  }
  EXPECT_EQ(pclose(p), 0) << "the parser refused the text:\n" << text;
  return samples;
}

// What promtool's check of the exposition format and its naming rules says; empty when clean.
std::string PromtoolProblems(const std::string& text) {
  WriteFile("check.prom", text);
  std::string said;
  FILE* p = popen("promtool check metrics < check.prom 2>&1", "r");
  if (!p)
    return "promtool not run";
  char line[1024];
  while (fgets(line, sizeof line, p))
    said += line;
  if (pclose(p) != 0 && said.empty())
    said = "promtool failed";
  return said;
}

class MetricsTest : public EndsTest {
 protected:
  void SetUp() override {
    EndsTest::SetUp();
    ResetMetrics();
    {
      CritSec lock;
      scheduler.Resume();
    }
    SetMetricsFile("tavrix.prom");
  }
  void TearDown() override {
    WaitMetricsWritten();
    SetMetricsFile("");
    EndsTest::TearDown();
    CritSec lock;
    scheduler.Resume();
  }
  // The labels of the entry's series: its stable key, its list, its program.
  static std::string Of(const QueueEntry* e) {
    return "id=" + KeyOf(*e).id + (e->atTime() ? ",list=at" : ",list=queue") +
           ",program=" + e->program;
  }
  // A run of the entry that lasts ms milliseconds and ends with rc.
  void Run(QueueEntry* e, int ms, uint16_t rc) {
    ASSERT_EQ(RunQueue(kRunProgram, e), 0);
    clock.Advance(std::chrono::milliseconds(ms));
    End(e, rc);
  }
};

TEST_F(MetricsTest, ParserReadsEntriesRunsAndState) {
  Load("* * * * * /NU:3 A.EXE\r\n* * * * * B.EXE\r\n0 0 1 1 * C.EXE\r\n");
  QueueEntry* a = Queued(1);
  QueueEntry* b = Queued(2);
  b->program = "B \"quoted\" \\ name";
  int64_t t0 = DosGetEpochSeconds();
  Run(a, 7000, 5);  // not the expected 3: a failure
  Run(a, 2500, 3);
  ASSERT_EQ(RunQueue(kRunProgram, b), 0);
  SetPaused(1);
  auto m = Parse(MetricsText());

  const std::string la = Of(a);
  const std::string lb = Of(b);
  const std::string lc = Of(Queued(3));
  const std::map<std::string, std::string> expected = {
      {"TYPE tavrix_paused", "gauge"},
      {"tavrix_paused{}", "1"},
      {"tavrix_up{}", "1"},
      {"tavrix_build_info{version=" + std::string(kTavrixVersion) + "}", "1"},
      {"tavrix_notice_failures_total{}", "0"},
      {"tavrix_sessions_running{list=queue}", "1"},
      {"tavrix_sessions_running{list=at}", "0"},
      {"tavrix_entries{list=queue}", "3"},
      {"tavrix_entries{list=at}", "0"},
      {"TYPE tavrix_entry_runs", "counter"},
      {"tavrix_entry_info{entry=1," + la + ",schedule=* * * * *}", "1"},
      {"tavrix_entry_info{entry=3," + lc + ",schedule=0 0 1 1 *}", "1"},
      {"tavrix_entry_runs_total{" + la + "}", "2"},
      {"tavrix_entry_failures_total{" + la + "}", "1"},
      {"tavrix_entry_failed_starts_total{" + la + "}", "0"},
      {"tavrix_entry_running{" + la + "}", "0"},
      {"tavrix_entry_expected_return_code{" + la + "}", "3"},
      {"tavrix_entry_expected_return_code{" + lb + "}", "0"},
      {"tavrix_entry_last_duration_seconds{" + la + "}", "2.5"},
      {"tavrix_entry_last_return_code{" + la + "}", "3"},
      {"tavrix_entry_running{" + lb + "}", "1"},
      {"tavrix_entry_state{" + lb + ",state=running}", "1"},
      {"tavrix_entry_state{" + lb + ",state=ready}", "0"},
      {"tavrix_entry_state{" + la + ",state=ready}", "1"},
      {"tavrix_entry_runs_total{" + lb + "}", "0"},
      {"tavrix_entry_runs_total{" + lc + "}", "0"},
  };
  for (const auto& [name, value] : expected) {
    auto it = m.find(name);
    if (it == m.end()) {
      ADD_FAILURE() << "missing " << name;
    } else {
      EXPECT_EQ(it->second, value) << name;
    }
  }
  // Times as the clock had them; a start takes the test's clock a moment on.
  const std::map<std::string, double> times = {
      {"tavrix_entry_last_start_timestamp_seconds{" + la + "}", t0 + 7.0},
      {"tavrix_entry_last_end_timestamp_seconds{" + la + "}", t0 + 9.5},
      {"tavrix_entry_last_success_timestamp_seconds{" + la + "}", t0 + 9.5},
      {"tavrix_entry_last_start_timestamp_seconds{" + lb + "}", t0 + 9.5},
      // Every minute: the next one after this; 1 January's midnight for C.
      {"tavrix_entry_next_due_timestamp_seconds{" + la + "}", t0 + 60},
      {"tavrix_entry_next_due_timestamp_seconds{" + lc + "}",
       EpochSecondsOf(DateTime{0, 0, 0, 0, 1, 1, 2027, 5})},
  };
  for (const auto& [name, when] : times) {
    ASSERT_EQ(m.count(name), 1u) << name;
    EXPECT_NEAR(std::stod(m[name]), when, 0.5) << name;
  }
  // What has not happened is not told as a zero.
  EXPECT_EQ(m.count("tavrix_entry_last_return_code{" + lb + "}"), 0u);
  EXPECT_EQ(m.count("tavrix_entry_last_start_timestamp_seconds{" + lc + "}"), 0u);
  EXPECT_EQ(m.count("tavrix_entry_last_success_timestamp_seconds{" + lc + "}"), 0u);

  EXPECT_EQ(PromtoolProblems(MetricsText()), "");

  // The file the starts and ends rewrote holds the same text.
  RefreshMetrics();
  WaitMetricsWritten();
  EXPECT_EQ(ReadFile("tavrix.prom"), MetricsText());
  EXPECT_FALSE(FileExists(".tavrix.prom.work"));
}

// Deleting the line above renumbers the entry: its series and counts stay, its info moves.
TEST_F(MetricsTest, SeriesKeepTheirIdentityWhenTheEntryIsRenumbered) {
  Load("* * * * * B.EXE\r\n* * * * * A.EXE\r\n");
  Run(Queued(2), 1000, 4);
  std::string la = Of(Queued(2));
  Load("* * * * * A.EXE\r\n* * * * * C.EXE\r\n");
  ASSERT_EQ(Of(Queued(1)), la);
  auto m = Parse(MetricsText());
  EXPECT_EQ(m["tavrix_entry_runs_total{" + la + "}"], "1");
  EXPECT_EQ(m["tavrix_entry_failures_total{" + la + "}"], "1");
  EXPECT_EQ(m["tavrix_entry_info{entry=1," + la + ",schedule=* * * * *}"], "1");
  EXPECT_EQ(m.count("tavrix_entry_info{entry=2," + la + ",schedule=* * * * *}"), 0u);
  EXPECT_EQ(m["tavrix_entries{list=queue}"], "2");
}

// A failed start and a start missed because the entry still ran are counted, each once.
TEST_F(MetricsTest, FailedAndMissedStartsAreCounted) {
  Load("* * * * * /NU A.EXE\r\n* * * * * B.EXE\r\n");
  QueueEntry* a = Queued(1);
  QueueEntry* b = Queued(2);
  ASSERT_EQ(RunQueue(kRunProgram, b), 0);
  sessions.startResult = ERROR_FILE_NOT_FOUND;
  ClockCycle(DateTime{8, 0, 2, 0, 22, 12, 2026, 2});
  ClockCycle(DateTime{8, 1, 2, 0, 22, 12, 2026, 2});
  auto m = Parse(MetricsText());
  EXPECT_EQ(m["tavrix_entry_failures_total{" + Of(a) + "}"], "2");
  EXPECT_EQ(m["tavrix_entry_failed_starts_total{" + Of(a) + "}"], "2");
  EXPECT_EQ(m["tavrix_entry_runs_total{" + Of(a) + "}"], "0");
  EXPECT_EQ(m["tavrix_entry_state{" + Of(a) + ",state=failed}"], "1");
  EXPECT_EQ(m["tavrix_entry_skipped_runs_total{" + Of(b) + "}"], "2");
  EXPECT_EQ(m["tavrix_entry_failures_total{" + Of(b) + "}"], "0");
}

// An AT job leaves the list once the last AT session ends; its run is still told, by its AT id.
TEST_F(MetricsTest, AtJobsToldApartAndAfterTheyLeave) {
  Load("* * * * * A.EXE\r\n");
  WriteFile("Tavrix.AT", "@ 12/22/126 08:00 x y A.EXE\r\n");
  DatFile(kReadAtFile);
  QueueEntry* at = FirstAt();
  ASSERT_NE(at, nullptr);
  std::string id = AtEntryId(at->lineText);
  std::string labels = "{id=" + id + ",list=at,program=A.EXE}";
  Run(at, 3000, 1);
  ASSERT_EQ(FirstAt(), nullptr);
  auto m = Parse(MetricsText());
  EXPECT_EQ(m["tavrix_entry_runs_total" + labels], "1");
  EXPECT_EQ(m["tavrix_entry_failures_total" + labels], "1");
  EXPECT_EQ(m["tavrix_entry_last_duration_seconds" + labels], "3");
  EXPECT_EQ(m["tavrix_entry_running" + labels], "0");
  EXPECT_EQ(m["tavrix_entry_state{id=" + id + ",list=at,program=A.EXE,state=ended}"], "1");
  EXPECT_EQ(m["tavrix_entries{list=at}"], "0");
  EXPECT_EQ(m["tavrix_entry_runs_total{" + Of(Queued(1)) + "}"], "0");
}

TEST_F(MetricsTest, LabelValuesAreAlwaysValidUtf8) {
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"plain", "backup.sh", "backup.sh"},
      {"escaped", "a\"b\\c\nd", "a\\\"b\\\\c\\nd"},
      {"UTF-8 kept", "caf\xC3\xA9.sh", "caf\xC3\xA9.sh"},
      {"Latin-1 byte", "caf\xE9.sh", "caf\xEF\xBF\xBD.sh"},
      {"cut sequence at the end", "x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LabelValue(c.in), c.out) << c.name;
  // The parser takes a whole file with such a name.
  Load("* * * * * A.EXE\r\n");
  Queued(1)->program = "caf\xE9.sh";
  Parse(MetricsText());
  EXPECT_EQ(PromtoolProblems(MetricsText()), "");
}

// An orderly exit leaves the file saying so: Tavrix down, nothing running; no later rewrite.
TEST_F(MetricsTest, TheLastTextSaysDownAndNothingRuns) {
  Load("* * * * * A.EXE\r\n");
  QueueEntry* a = Queued(1);
  ASSERT_EQ(RunQueue(kRunProgram, a), 0);
  WaitMetricsWritten();
  WriteLastMetrics();
  auto m = Parse(ReadFile("tavrix.prom"));
  EXPECT_EQ(m["tavrix_up{}"], "0");
  EXPECT_EQ(m["tavrix_sessions_running{list=queue}"], "0");
  EXPECT_EQ(m["tavrix_entry_running{" + Of(a) + "}"], "0");
  EXPECT_EQ(m["tavrix_entry_state{" + Of(a) + ",state=running}"], "0");
  End(a, 0);
  RefreshMetrics();
  WaitMetricsWritten();
  EXPECT_EQ(Parse(ReadFile("tavrix.prom"))["tavrix_up{}"], "0");
}

TEST_F(MetricsTest, AFileThatCannotBeWrittenIsLoggedOnce) {
  // The directory does not exist, so each write fails.
  SetMetricsFile("missing/tavrix.prom");
  Load("* * * * * A.EXE\r\n");
  RefreshMetrics();
  WaitMetricsWritten();
  // Each refresh is waited for, so that two separate writes fail and the second has its chance to
  // log again.
  RefreshMetrics();
  WaitMetricsWritten();
  std::string log = ReadFile("Tavrix.LOG");
  size_t first = log.find("ERROR: Metrics File missing/tavrix.prom not Written!");
  ASSERT_NE(first, std::string::npos) << log;
  // "Metrics File" begins 7 characters into the message, after "ERROR: ". Searching from 8 steps
  // past that first one, so only a second message could match.
  EXPECT_EQ(log.find("Metrics File", first + 8), std::string::npos) << log;
}

}  // namespace

namespace {

// The work file is made new: a link planted in its place (by another user of a shared folder)
// is never written through, and that is logged once; a plain leftover of ours is replaced.
TEST_F(MetricsTest, WorkFileFollowsNoLink) {
  Load("* * * * * A.EXE\r\n");
  RefreshMetrics();  // a write that works first: what failed before is told again
  WaitMetricsWritten();
  ASSERT_EQ(unlink("tavrix.prom"), 0);
  WriteFile("victim", "not metrics\n");
  ASSERT_EQ(symlink("victim", ".tavrix.prom.work"), 0);
  for (int i = 0; i < 3; ++i) {
    RefreshMetrics();
    WaitMetricsWritten();
  }
  EXPECT_EQ(ReadFile("victim"), "not metrics\n");
  EXPECT_FALSE(FileExists("tavrix.prom"));
  std::string log = Log();
  const std::string note =
      "ERROR: Metrics File tavrix.prom not Written!  '.tavrix.prom.work' is in the way, left alone";
  EXPECT_NE(log.find(note), std::string::npos) << log;
  EXPECT_EQ(log.find(note), log.rfind(note));
  ASSERT_EQ(unlink(".tavrix.prom.work"), 0);
  WriteFile(".tavrix.prom.work", "left by a crash");
  RefreshMetrics();
  WaitMetricsWritten();
  EXPECT_EQ(ReadFile("tavrix.prom"), MetricsText());
  EXPECT_FALSE(FileExists(".tavrix.prom.work"));
}

}  // namespace
