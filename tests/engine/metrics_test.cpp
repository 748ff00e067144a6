#include "engine/metrics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "atpipe/atfile.h"
#include "engine/clockthread.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "tests/engine/endsfixture.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

// The samples as Prometheus' own parser reads the text: "name{label=value,...}" -> value, labels
// sorted; the family's type under "TYPE name". Debian's python, which has Debian's parser.
std::map<std::string, std::string> Parse(const std::string& text) {
  WriteFile("metrics.prom", text);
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
  FILE* p = popen("/usr/bin/python3 parse.py 2>&1", "r");
  if (!p)
    return samples;
  char line[1024];
  while (fgets(line, sizeof line, p)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n')
      l.pop_back();
    size_t space = l.rfind(' ');
    samples[l.substr(0, space)] = l.substr(space + 1);
  }
  EXPECT_EQ(pclose(p), 0) << "the parser refused the text:\n" << text;
  return samples;
}

class MetricsTest : public EndsTest {
 protected:
  void SetUp() override {
    EndsTest::SetUp();
    ResetMetrics();
    paused = 0;
    SetMetricsFile("tavrix.prom");
  }
  void TearDown() override {
    WaitMetricsWritten();
    SetMetricsFile("");
    EndsTest::TearDown();
    paused = 0;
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
  QueueEntry* a = FindQueue(1);
  QueueEntry* b = FindQueue(2);
  b->program = "B \"quoted\" \\ name";
  int64_t t0 = DosGetEpochSeconds();
  Run(a, 7000, 5);  // not the expected 3: a failure
  Run(a, 2500, 3);
  ASSERT_EQ(RunQueue(kRunProgram, b), 0);
  SetPaused(1);
  auto m = Parse(MetricsText());

  const std::string la = "entry=1,list=queue,program=A.EXE";
  const std::string lb = "entry=2,list=queue,program=B \"quoted\" \\ name";
  const std::string lc = "entry=3,list=queue,program=C.EXE";
  const std::map<std::string, std::string> expected = {
      {"TYPE tavrix_paused", "gauge"},
      {"tavrix_paused{}", "1"},
      {"tavrix_sessions_running{list=queue}", "1"},
      {"tavrix_sessions_running{list=at}", "0"},
      {"tavrix_entries{list=queue}", "3"},
      {"tavrix_entries{list=at}", "0"},
      {"TYPE tavrix_entry_runs", "counter"},
      {"tavrix_entry_runs_total{" + la + "}", "2"},
      {"tavrix_entry_failures_total{" + la + "}", "1"},
      {"tavrix_entry_running{" + la + "}", "0"},
      {"tavrix_entry_last_duration_seconds{" + la + "}", "2.5"},
      {"tavrix_entry_last_return_code{" + la + "}", "3"},
      {"tavrix_entry_running{" + lb + "}", "1"},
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
      {"tavrix_entry_last_start_timestamp_seconds{" + lb + "}", t0 + 9.5},
  };
  for (const auto& [name, when] : times) {
    ASSERT_EQ(m.count(name), 1u) << name;
    EXPECT_NEAR(std::stod(m[name]), when, 0.5) << name;
  }
  // What has not happened is not told as a zero.
  EXPECT_EQ(m.count("tavrix_entry_last_return_code{" + lb + "}"), 0u);
  EXPECT_EQ(m.count("tavrix_entry_last_start_timestamp_seconds{" + lc + "}"), 0u);

  // The file the starts and ends rewrote holds the same text.
  RefreshMetrics();
  WaitMetricsWritten();
  EXPECT_EQ(ReadFile("tavrix.prom"), MetricsText());
  EXPECT_FALSE(FileExists(".tavrix.prom.work"));
}

TEST_F(MetricsTest, CountsLastAcrossADataFileReread) {
  Load("* * * * * A.EXE\r\n");
  Run(FindQueue(1), 1000, 4);
  Load("* * * * * A.EXE\r\n* * * * * B.EXE\r\n");
  auto m = Parse(MetricsText());
  EXPECT_EQ(m["tavrix_entry_runs_total{entry=1,list=queue,program=A.EXE}"], "1");
  EXPECT_EQ(m["tavrix_entry_failures_total{entry=1,list=queue,program=A.EXE}"], "1");
  EXPECT_EQ(m["tavrix_entries{list=queue}"], "2");
}

// An AT job leaves the list once the last AT session ends; its run is still told.
TEST_F(MetricsTest, AtJobsToldApartAndAfterTheyLeave) {
  Load("* * * * * A.EXE\r\n");
  WriteFile("Tavrix.AT", "@ 12/22/126 08:00 x y A.EXE\r\n");
  DatFile(kReadAtFile);
  QueueEntry* at = atList.head;
  ASSERT_NE(at, nullptr);
  std::string labels = "{entry=" + std::to_string(at->queueNo) + ",list=at,program=A.EXE}";
  Run(at, 3000, 1);
  ASSERT_EQ(atList.head, nullptr);
  auto m = Parse(MetricsText());
  EXPECT_EQ(m["tavrix_entry_runs_total" + labels], "1");
  EXPECT_EQ(m["tavrix_entry_failures_total" + labels], "1");
  EXPECT_EQ(m["tavrix_entry_last_duration_seconds" + labels], "3");
  EXPECT_EQ(m["tavrix_entry_running" + labels], "0");
  EXPECT_EQ(m["tavrix_entries{list=at}"], "0");
  EXPECT_EQ(m["tavrix_entry_runs_total{entry=1,list=queue,program=A.EXE}"], "0");
}

TEST_F(MetricsTest, AFileThatCannotBeWrittenIsLoggedOnce) {
  SetMetricsFile("missing/tavrix.prom");
  Load("* * * * * A.EXE\r\n");
  RefreshMetrics();
  WaitMetricsWritten();
  RefreshMetrics();
  WaitMetricsWritten();
  std::string log = ReadFile("Tavrix.LOG");
  size_t first = log.find("ERROR: Metrics File missing/tavrix.prom not Written!");
  ASSERT_NE(first, std::string::npos) << log;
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
