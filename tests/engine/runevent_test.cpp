/*
 * Drives queue entries through starts, ends, skips and a clock cycle, then compares what the run
 * left in several places. A test loads queue lines, makes something happen to an entry through
 * RunQueue, End or ClockCycle, and reads the results back through the fixture's helpers. The table
 * test repeats this for different events, so it clears the shared log, notices, metrics, queue and
 * history between rows. The last test looks at the screen from inside the session manager, to fix
 * when the repaint happens relative to the launches.
 */
#include "engine/runevent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "engine/clockthread.h"
#include "engine/entrykey.h"
#include "engine/launcher.h"
#include "engine/metrics.h"
#include "engine/notices.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "terminals/runhistory.h"
#include "terminals/sessionoutput.h"
#include "tests/engine/endsfixture.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

// The search resumes one character after the start of a match, so overlapping matches count too:
// "aa" is found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

// The same run as each consumer of its events shows it: the log, the console's state word, the
// entry's history, its metrics and the notice command's environment.
class RunEventTest : public EndsTest {
 protected:
  void SetUp() override {
    EndsTest::SetUp();
    ResetMetrics();
    SetMetricsFile("tavrix.prom");
    // The name is relative, as in Notices(). Commands append, so a second notice for the same
    // event shows up as a second match instead of replacing the first.
    SetNoticeCommand("env | grep ^TAVRIX_ >> notices.txt; echo -- >> notices.txt");
    CritSec lock;
    scheduler.GiveScreenBack();
    ResetViewState();
  }
  void TearDown() override {
    // Both waits come before the settings are cleared and the base fixture is torn down, so no
    // metrics write or notice command of this test is still under way then.
    WaitMetricsWritten();
    WaitNoticesDone();
    SetMetricsFile("");
    SetNoticeCommand("");
    EndsTest::TearDown();
  }
  // Columns 70 to 77 are eight characters, which is why the expected words are padded with blanks,
  // as in "Ready   ".
  std::string StateWord() { return ScreenRowText(kFirstListRow, 70, 77); }
  std::vector<RunRecord> History(RunMode mode = kRunProgram) {
    return ReadRunHistory(KeptOutputRoot(), OutputFolderOf(mode, *Queued(1)));
  }
  // Returns the value as text, or "" when no sample has exactly these labels. extra must start
  // with its own comma, as it goes in just before the closing brace. Only entry 1 with program
  // A.EXE can match.
  std::string Sample(const std::string& family, const std::string& extra = "") {
    std::string text = MetricsText();
    std::string head = family + "{id=\"" + KeyOf(*Queued(1)).id + "\",list=\"queue\"," +
                       "program=\"A.EXE\"" + extra + "} ";
    size_t at = text.find(head);
    return at == std::string::npos
               ? ""
               : text.substr(at + head.size(), text.find('\n', at) - at - head.size());
  }
  std::string Notices() {
    // The command runs on its own, so reading without this wait could miss a notice. A file that
    // was never written reads as "", which the table test takes as no notice.
    WaitNoticesDone();
    return ReadFile("notices.txt");
  }
};

TEST_F(RunEventTest, AnUnexpectedEndReachesEveryConsumerOnce) {
  Load("* * * * * /NU:3 A.EXE\r\n");
  QueueEntry* e = Queued(1);
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  EXPECT_EQ(StateWord(), "Running ");
  EXPECT_EQ(Count(Log(), "Launching #001 A.EXE"), 1u);
  EXPECT_EQ(Sample("tavrix_entry_running"), "1");
  clock.Advance(std::chrono::seconds(2));
  // /NU:3 makes 3 the expected return code, so 5 counts both as a run and as a failure below.
  End(e, 5);
  EXPECT_EQ(Count(Log(), "Queue #001 A.EXE Terminated, RC: 005"), 1u);
  EXPECT_EQ(StateWord(), "Ready   ");
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].rc, 5);
  EXPECT_EQ(History()[0].how, RunHow::kExit);
  EXPECT_EQ(Sample("tavrix_entry_runs_total"), "1");
  EXPECT_EQ(Sample("tavrix_entry_failures_total"), "1");
  EXPECT_EQ(Sample("tavrix_entry_last_return_code"), "5");
  std::string notices = Notices();
  // The newline in the searched text ends the value, so a code such as 55 would not match.
  EXPECT_EQ(Count(notices, "TAVRIX_RC=5\n"), 1u) << notices;
  EXPECT_EQ(Count(notices, "TAVRIX_ID=" + KeyOf(*e).id + "\n"), 1u) << notices;
}

// Each kind of event is seen once by every consumer that has something to show for it.
TEST_F(RunEventTest, EveryKindOfEventIsToldOnceEverywhere) {
  struct Case {
    const char* name;
    const char* line;
    std::function<void(QueueEntry*)> happen;
    const char* logLine;  // once in the log
    const char* word;     // the console's state word after it
    int records;          // history records it leaves
    // Compared only when records is not 0; rows without a record hold kExit merely to fill the
    // field.
    RunHow how;
    const char* family;  // a metrics family of the entry and its value
    const char* value;
    const char* notice;  // once in the notice command's environment; none: no notice
  };
  const Case cases[] = {
      {"a missing program", "* * * * * /NU A.EXE",
       [this](QueueEntry* e) {
         sessions.startResult = ERROR_FILE_NOT_FOUND;
         RunQueue(kRunProgram, e);
       },
       "ERROR: DSS - File Not Found!", "Failed  ", 1, RunHow::kFailedStart,
       "tavrix_entry_failed_starts_total", "1", "TAVRIX_FAILED_START=not-found\n"},
      {"killed by a signal", "* * * * * /NU A.EXE",
       [this](QueueEntry* e) {
         RunQueue(kRunProgram, e);
         // 137 is 128 + 9, the shell's convention for a program killed by signal 9, hence kSignal
         // in the history while the log and metrics keep the plain number.
         End(e, 137);
       },
       "Terminated, RC: 137", "Ready   ", 1, RunHow::kSignal, "tavrix_entry_last_return_code",
       "137", "TAVRIX_RC=137\n"},
      {"still running at its minute", "* * * * * /NU A.EXE",
       [](QueueEntry* e) {
         RunQueue(kRunProgram, e);
         ClockCycle(DateTime{8, 1, 2, 0, 22, 12, 2026, 2});
       },
       "Queue #001, All ready running!", "Running ", 0, RunHow::kExit,
       "tavrix_entry_skipped_runs_total", "1", nullptr},
      {"skipped", "* * * * * /NU A.EXE",
       [](QueueEntry* e) {
         SetSkipped(*e, true);
         RunQueue(kRunProgram, e);
       },
       "NOTE: Queue #001 was Skipped!", "Skipped ", 0, RunHow::kExit, "tavrix_entry_state", "1",
       nullptr},
      {"a macro check that says no", "* * * * * /NU /M:chk A.EXE",
       [this](QueueEntry* e) {
         RunQueue(kRunMacroCheck, e);
         // A check ending with 0 does not let the program go: the check leaves its own history
         // record, but the entry's run total stays 0.
         End(e, 0);
       },
       nullptr, "Ready   ", 1, RunHow::kExit, "tavrix_entry_runs_total", "0", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDelete("notices.txt");
    WriteFile("Tavrix.LOG", "");
    ResetMetrics();
    // The missing program row leaves its error set here, and without the reset the later rows
    // could not start anything.
    sessions.startResult = 0;
    Load(std::string(c.line) + "\r\n");
    RepaintPage();
    QueueEntry* e = Queued(1);
    // A row with /M: is a check, whose history is kept in another folder than that of program
    // runs.
    bool check = e->macro().has_value();
    c.happen(e);
    if (c.logLine) {
      EXPECT_EQ(Count(Log(), c.logLine), 1u) << Log();
    }
    EXPECT_EQ(StateWord(), c.word);
    std::vector<RunRecord> records = History(check ? kRunMacroCheck : kRunProgram);
    ASSERT_EQ(records.size(), static_cast<size_t>(c.records));
    if (c.records) {
      EXPECT_EQ(records[0].how, c.how);
    }
    // The state family carries a state label, and Sample matches the whole label set, so without
    // it the result would be "".
    std::string extra = std::string(c.family) == "tavrix_entry_state" ? ",state=\"skipped\"" : "";
    EXPECT_EQ(Sample(c.family, extra), c.value);
    std::string notices = Notices();
    if (c.notice) {
      EXPECT_EQ(Count(notices, c.notice), 1u) << notices;
    } else {
      EXPECT_EQ(notices, "");
    }
    // The folder name is worked out from the entry, so it has to be taken before ClearQueue
    // removes the entry.
    std::string folder = OutputFolderOf(check ? kRunMacroCheck : kRunProgram, *e);
    {
      CritSec lock;
      ClearQueue(kClearBothLists);
    }
    // Rows share the same queue line, so a record left behind could be counted again in the next
    // row.
    FileDelete(KeptOutputRoot() + "/" + folder + "/history");
  }
}

// A session manager that looks at the console while the kernel's part of a start runs.
class WatchingSessions : public RecordingSessions {
 public:
  SessionStart Start(const STARTDATA& data, const std::string& directory) override {
    // The screen is read before the start is passed on, with both rows joined so that one
    // comparison covers the two entries.
    seen.push_back(ScreenRowText(kFirstListRow, 3, 79) + "|" +
                   ScreenRowText(kFirstListRow + 1, 3, 79));
    return RecordingSessions::Start(data, directory);
  }
  std::vector<std::string> seen;
};

// The console is repainted for a start once its event is told, after the starts: while a batch
// launches, its painters are not entered.
TEST_F(RunEventTest, TheConsoleIsRepaintedAfterTheStartsNotWhileTheyLaunch) {
  WatchingSessions watching;
  Load("* * * * * A.EXE\r\n* * * * * B.EXE\r\n");
  RepaintPage();
  std::string before =
      ScreenRowText(kFirstListRow, 3, 79) + "|" + ScreenRowText(kFirstListRow + 1, 3, 79);
  StartBatch batch;
  batch.Add(kRunProgram, Queued(1));
  batch.Add(kRunProgram, Queued(2));
  batch.Run();
  ASSERT_EQ(watching.seen.size(), 2u);
  EXPECT_EQ(watching.seen[0], before);
  // By the second start the first entry has already been launched, yet its row must still look as
  // it did before the batch.
  EXPECT_EQ(watching.seen[1], before);
  EXPECT_EQ(ScreenRowText(kFirstListRow, 70, 77), "Running ");
  EXPECT_EQ(ScreenRowText(kFirstListRow + 1, 70, 77), "Running ");
}

}  // namespace
