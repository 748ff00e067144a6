#include "engine/runrecord.h"

#include <gtest/gtest.h>

#include "atpipe/atfile.h"
#include "engine/clockthread.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/keyboard.h"
#include "platform/paths.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "terminals/runhistory.h"
#include "terminals/sessionoutput.h"
#include "tests/engine/endsfixture.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"

namespace {

class RunRecordTest : public EndsTest {
 protected:
  // The folder depends on the mode as well as the entry, so macro checks are read apart from
  // program runs.
  std::vector<RunRecord> History(const QueueEntry& e, RunMode mode) {
    return ReadRunHistory(KeptOutputRoot(), OutputFolderOf(mode, e));
  }
};

// What each way of ending leaves on record, with the time it took.
TEST_F(RunRecordTest, EveryEndOnRecord) {
  CritSec lock;
  struct Case {
    const char* line;
    uint16_t rc;
    bool stop;
    int32_t expected;
    bool met;
    RunHow how;
  } cases[] = {
      {"* * * * * /NU A.EXE", 0, false, 0, true, RunHow::kExit},
      {"* * * * * /NU:3 A.EXE", 3, false, 3, true, RunHow::kExit},
      {"* * * * * /NU:3 A.EXE", 5, false, 3, false, RunHow::kExit},
      {"* * * * * A.EXE", 137, false, 0, false, RunHow::kSignal},
      {"* * * * * A.EXE", 143, true, 0, false, RunHow::kStopped},
  };
  for (const Case& c : cases) {
    Load(std::string(c.line) + "\r\n");
    QueueEntry* e = FindQueue(1);
    ASSERT_EQ(RunQueue(kRunProgram, e), 0);
    int64_t start = e->lastStart;
    clock.Advance(std::chrono::seconds(42));
    if (c.stop)
      StopEntrySession(*e);
    End(e, c.rc);
    std::vector<RunRecord> runs = History(*e, kRunProgram);
    ASSERT_FALSE(runs.empty()) << c.line;
    const RunRecord& r = runs.front();
    EXPECT_EQ(r.kind, "entry");
    EXPECT_EQ(r.number, 1);
    EXPECT_EQ(r.program, "A.EXE");
    EXPECT_EQ(r.start, start);
    EXPECT_EQ(r.Duration(), 42);
    EXPECT_EQ(r.rc, c.rc) << c.line;
    EXPECT_EQ(r.expectedRc, c.expected) << c.line;
    EXPECT_EQ(r.met, c.met) << c.line << " " << c.rc;
    EXPECT_EQ(r.how, c.how) << c.line << " " << c.rc;
    EXPECT_EQ(e->lastDuration, 42);
    ClearQueue(kClearBothLists);
  }
}

TEST_F(RunRecordTest, MacroChecksAndFailedStartsOnRecord) {
  CritSec lock;
  Load("* * * * * /M:chk A.EXE\r\n");
  QueueEntry* e = FindQueue(1);
  ASSERT_EQ(RunQueue(kRunMacroCheck, e), 0);
  clock.Advance(std::chrono::seconds(3));
  sessions.startResult = ERROR_FILE_NOT_FOUND;  // the program the check lets go cannot start
  End(e, 1);
  std::vector<RunRecord> checks = History(*e, kRunMacroCheck);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].kind, "check");
  EXPECT_EQ(checks[0].rc, 1);
  EXPECT_TRUE(checks[0].met);
  EXPECT_EQ(checks[0].Duration(), 3);
  EXPECT_EQ(e->lastDuration, -1);  // a check is not the entry's run
  std::vector<RunRecord> runs = History(*e, kRunProgram);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].how, RunHow::kFailedStart);
  EXPECT_EQ(runs[0].rc, -1);
  EXPECT_FALSE(runs[0].met);
}

TEST_F(RunRecordTest, AtRunsOnRecordOfTheirOwn) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n");
  WriteFile("Tavrix.AT", "@ 12/22/126 09:00 x y AT1.EXE\r\n");
  DatFile(kReadAtFile);
  QueueEntry* a = scheduler.atList().head;
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(RunQueue(kRunProgram, a), 0);
  std::string folder = OutputFolderOf(kRunProgram, *a);
  clock.Advance(std::chrono::seconds(7));
  End(a, 0);
  std::vector<RunRecord> runs = ReadRunHistory(KeptOutputRoot(), folder);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].kind, "at");
  EXPECT_EQ(runs[0].program, "AT1.EXE");
  EXPECT_EQ(runs[0].Duration(), 7);
  EXPECT_TRUE(History(*FindQueue(1), kRunProgram).empty());
}

// A run that no Tavrix saw end (this one was cut off) is recorded at the next start, once; a
// run whose process still runs (kept by the keeper) is left to it, and one that ended is not
// told twice.
TEST_F(RunRecordTest, RunsCutOffAreRecordedAsEndedUnseen) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n* * * * * B.EXE\r\n* * * * * C.EXE\r\n");
  QueueEntry* a = FindQueue(1);
  QueueEntry* b = FindQueue(2);
  QueueEntry* c = FindQueue(3);
  for (QueueEntry* e : {a, b, c})
    ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  int64_t start = a->lastStart;
  static uint32_t alivePid = b->processId;
  End(c, 0);
  EXPECT_EQ(RecordUnseenRuns(KeptOutputRoot(), [](int pid) { return pid == int(alivePid); }), 1);
  std::vector<RunRecord> runs = History(*a, kRunProgram);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].how, RunHow::kUnseen);
  EXPECT_EQ(runs[0].start, start);
  EXPECT_EQ(runs[0].rc, -1);
  EXPECT_EQ(runs[0].program, "A.EXE");
  EXPECT_TRUE(History(*b, kRunProgram).empty());
  EXPECT_EQ(History(*c, kRunProgram).size(), 1u);
  EXPECT_EQ(RecordUnseenRuns(KeptOutputRoot(), [](int) { return false; }), 1);  // b's now
  EXPECT_EQ(History(*a, kRunProgram).size(), 1u);
  EXPECT_EQ(RecordUnseenRuns(KeptOutputRoot(), [](int) { return false; }), 0);
}

// The notes are written late, once a run has lasted: one that ended at once leaves none behind,
// and one that runs on has its note in its folder soon after, with nothing flushing it.
TEST_F(RunRecordTest, OnlyARunThatLastsLeavesALiveNote) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n* * * * * B.EXE\r\n");
  QueueEntry* quick = FindQueue(1);
  QueueEntry* slow = FindQueue(2);
  ASSERT_EQ(RunQueue(kRunProgram, quick), 0);
  ASSERT_EQ(RunQueue(kRunProgram, slow), 0);
  std::string quickFolder = OutputFolderOf(kRunProgram, *quick);
  std::string slowFolder = OutputFolderOf(kRunProgram, *slow);
  int quickPid = static_cast<int>(quick->processId), slowPid = static_cast<int>(slow->processId);
  End(quick, 0);
  RunRecord note;
  EXPECT_TRUE(WaitUntil([&] { return ReadRunLive(KeptOutputRoot(), slowFolder, slowPid, note); }));
  EXPECT_EQ(note.program, "B.EXE");
  EXPECT_FALSE(ReadRunLive(KeptOutputRoot(), quickFolder, quickPid, note));
  End(slow, 0);
  EXPECT_FALSE(ReadRunLive(KeptOutputRoot(), slowFolder, slowPid, note));
}

}  // namespace
