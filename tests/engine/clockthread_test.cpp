/*
 * Drives the clock's minute-by-minute work against a fake clock and a recording session manager,
 * so nothing real is launched and what would have started can be read back in order. A test writes
 * the schedule or AT file into a temporary directory, has it read, then either hands ClockCycle
 * one given minute or lets ClockWake work out which minutes have passed. Results are checked in
 * the recorded starts, the log text, the entry states and the files left on disk. Scheduler, log
 * and clock state are shared by the whole process, so the fixture resets them around each test.
 */
#include "engine/clockthread.h"
#include "common/text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/state.h"
#include "atpipe/atfile.h"
#include "engine/launcher.h"
#include "engine/livesessions.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "queue/datfile.h"
#include "queue/due.h"
#include "queue/parser.h"
#include "queue/schedulerstate.h"
#include "tests/engine/recording.h"
#include "tests/engine/zone.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

// The weekday is taken as given, not worked out from the date, so a test can pair the 15th with a
// wrong weekday and see that field alone refuse.
DateTime At(int year, int month, int day, int hour, int minute, int weekday) {
  DateTime t;
  t.year = static_cast<uint16_t>(year);
  t.month = static_cast<uint8_t>(month);
  t.day = static_cast<uint8_t>(day);
  t.hours = static_cast<uint8_t>(hour);
  t.minutes = static_cast<uint8_t>(minute);
  t.weekday = static_cast<uint8_t>(weekday);
  return t;
}

// The entry belongs to the caller and is not linked into a list. Process_Line gets a local copy
// because the line passed in is const.
std::unique_ptr<QueueEntry> Parsed(const std::string& line) {
  CritSec lock;
  std::string text = line;
  uint16_t status;
  return std::unique_ptr<QueueEntry>(Process_Line(text, -1, kScheduleLine, status));
}

TEST(Matching, AllFieldsMustAccept) {
  auto e = Parsed("0,30 * 15 * 1 X.EXE");
  EXPECT_TRUE(IsDue(*e, At(2026, 6, 15, 10, 30, 1)));   // a Monday the 15th
  EXPECT_FALSE(IsDue(*e, At(2026, 6, 15, 10, 30, 2)));  // the 15th, not a Monday
  EXPECT_FALSE(IsDue(*e, At(2026, 6, 22, 10, 0, 1)));   // a Monday, not the 15th
  // Minute 15 is not in the list 0,30, though the day and the weekday both fit.
  EXPECT_FALSE(IsDue(*e, At(2026, 6, 15, 10, 15, 1)));
  auto any = Parsed("* * * * * X.EXE");
  EXPECT_TRUE(IsDue(*any, At(2026, 12, 31, 23, 59, 4)));
  // Hour 24 still parses to an entry, which is dereferenced below, but it must not match an
  // evening hour such as 20:00.
  auto never = Parsed("0 24 * * * X.EXE");
  EXPECT_FALSE(IsDue(*never, At(2026, 1, 1, 20, 0, 4)));
  // The mark in front of the minute leaves matching alone: !5 is due at 03:05 just as 5 would be.
  auto marked = Parsed("!5 * * * * X.EXE");
  EXPECT_TRUE(IsDue(*marked, At(2026, 1, 1, 3, 5, 4)));
}

// Members are built before SetUp runs and destroyed after TearDown, so the log and data files stay
// inside the temporary directory. It is declared first and so outlives the clock and the recorder.
class ClockTest : public testing::Test {
 protected:
  void SetUp() override {
    // The log is reset before its file name is set; the other way round the reset could drop the
    // name. Pause and screen ownership are undone too, since a test that failed midway may have
    // left them set.
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ResetClockState();
    ResetAtFile();
    scheduler.Resume();
    scheduler.GiveScreenBack();
  }
  void TearDown() override {
    CritSec lock;
    // The lists outlive the fixture, so entries left here would be due in the next test's cycles.
    ClearQueue(kClearBothLists);
    ResetLog();
    scheduler.Resume();
  }
  void Load(const std::string& dat) {
    WriteFile("Tavrix.DAT", dat);
    DatFile(kReadBothFiles);
  }
  std::string Log() { return ReadFile("Tavrix.LOG"); }
  // Searches the whole log since it was last emptied, so an expected count covers earlier cycles
  // of the same test as well.
  size_t Count(const std::string& text) {
    std::string log = Log();
    size_t n = 0;
    for (size_t p = log.find(text); p != std::string::npos; p = log.find(text, p + 1))
      ++n;
    return n;
  }

  InTempDir dir;
  FakeClock clock{2026, 12, 22, 8, 0};
  RecordingSessions sessions;
  // 22 December 2026 is a Tuesday, hence weekday 2. ClockCycle takes its minute as an argument, so
  // these tests change minutes without moving the fake clock.
  DateTime minute0 = At(2026, 12, 22, 8, 0, 2);
  DateTime minute1 = At(2026, 12, 22, 8, 1, 2);
};

TEST_F(ClockTest, DueEntriesStartAndRunningOnesAreReported) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n0 8 * * * B.EXE\r\n5 8 * * * C.EXE\r\n* * * * * /M:chk D.EXE\r\n");
  ClockCycle(minute0);
  // At 08:00 A, B and D are due and C, set for 08:05, is not. D has a macro, so its check is
  // started in place of the program.
  ASSERT_EQ(sessions.starts.size(), 3u);
  EXPECT_EQ(sessions.starts[0].data.PgmName, "A.EXE");
  EXPECT_EQ(sessions.starts[1].data.PgmName, "B.EXE");
  EXPECT_EQ(sessions.starts[2].data.PgmTitle, "Tavrix/2: Marco Checking!");
  EXPECT_EQ(FindQueue(4)->state, MacroCHK);
  ClockCycle(minute1);
  // At 08:01 A and D are due again but still busy, and B is not due, so the number of starts stays
  // at 3.
  EXPECT_EQ(sessions.starts.size(), 3u);
  EXPECT_EQ(Count("Queue #001, All ready running!"), 1u);
  EXPECT_EQ(Count("Queue #004"), 0u);  // a running check is passed over silently
}

TEST_F(ClockTest, FailedEntriesAreTriedAgain) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n");
  sessions.startResult = 2;
  // The refused start leaves the entry Failed, a state that must not keep it from its next due
  // minute.
  ClockCycle(minute0);
  EXPECT_EQ(FindQueue(1)->state, Failed);
  sessions.startResult = 0;
  ClockCycle(minute1);
  EXPECT_EQ(FindQueue(1)->state, Running);
}

TEST_F(ClockTest, PausedKeepsOnlyTheClock) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n");
  scheduler.Pause();
  // Resetting the screen first means that the time found below was drawn by this cycle, not left
  // over.
  ScreenReset();
  ClockCycle(minute0);
  EXPECT_TRUE(sessions.starts.empty());
  EXPECT_EQ(ScreenRowText(6, 14, 18), "08:00");
}

TEST_F(ClockTest, AtEntriesStartWhenTheStampMatches) {
  CritSec lock;
  // Due at midnight on 1 January alone, so this entry stays idle and the starts below come from
  // the AT list.
  Load("0 0 1 1 * A.EXE\r\n");
  WriteFile("Tavrix.AT",
            "@ 12/22/126 08:01 x y AT1.EXE\r\n@ 12/22/126 8:01 x y AT2.EXE\r\n"
            "@ 12/22/126 08:02 x y AT3.EXE\r\n");
  DatFile(kReadAtFile);
  // The year is written as years since 1900, so 2026 is 126. The stamp 8:01 without its zero is
  // accepted into the list, yet it does not match 08:01: AT2 neither starts nor leaves the file.
  EXPECT_EQ(scheduler.atList().count, 3);
  ClockCycle(minute1);
  ASSERT_EQ(sessions.starts.size(), 1u);
  EXPECT_EQ(sessions.starts[0].data.PgmName, "AT1.EXE");
  EXPECT_EQ(ReadFile("Tavrix.AT"),
            "@ 12/22/126 8:01 x y AT2.EXE\r\n@ 12/22/126 08:02 x y AT3.EXE\r\n");
}

TEST_F(ClockTest, ChangedDataFileWaitsForRunningEntries) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n* * * * * B.EXE\r\n");
  ClockCycle(minute0);  // both run
  WriteFile("Tavrix.DAT", "* * * * * NEW.EXE\r\n");
  recordedDataTime -= 1;  // make the change visible within the same clock tick
  // Both runs still count, so the change is announced and the old entries stay in the list.
  ClockCycle(minute1);
  EXPECT_EQ(Count("NOTE: DataFile Altered!  Waiting for all Queue Entries to Terminate!"), 1u);
  EXPECT_EQ(FindQueue(1)->program, "A.EXE");
  ClockCycle(At(2026, 12, 22, 8, 2, 2));
  EXPECT_EQ(Count("Waiting for all Queue Entries"), 1u);  // once per change
  // The reload waits on the list's running counters; the entries' own states are still Running
  // here and do not hold it up. Counters are indexed by program type less one.
  scheduler.queueList().runningCount[OS2 - 1] = 0;        // both ended
  ClockCycle(At(2026, 12, 22, 8, 3, 2));
  EXPECT_EQ(Count("DataFile Altered!  Rescaning ..."), 1u);
  EXPECT_EQ(FindQueue(1)->program, "NEW.EXE");
  EXPECT_EQ(sessions.starts.back().data.PgmName, "NEW.EXE");  // tested in the same minute
}

TEST_F(ClockTest, RescanWaitsWhileTheScreenIsBusy) {
  CritSec lock;
  Load("0 0 1 1 * A.EXE\r\n");
  WriteFile("Tavrix.DAT", "0 0 1 1 * NEW.EXE\r\n");
  recordedDataTime -= 1;
  scheduler.TakeScreen();
  // A taken screen puts the reload off without losing it: the next cycle after the screen is given
  // back reads the file.
  ClockCycle(minute0);
  EXPECT_EQ(FindQueue(1)->program, "A.EXE");
  scheduler.GiveScreenBack();
  ClockCycle(minute1);
  EXPECT_EQ(FindQueue(1)->program, "NEW.EXE");
}

// The service's reload: the file is read whatever its time says, at once when nothing runs,
// else announced and done by the first cycle after the runs ended.
TEST_F(ClockTest, RescanNowReadsAnUnchangedTimeAndWaitsForRunningEntries) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n");
  WriteFile("Tavrix.DAT", "0 0 1 1 * NEW.EXE\r\n");
  // Setting the recorded time to the file's own hides the change from the cycle, so the reload
  // below can come from RescanDataFileNow alone.
  recordedDataTime = FileModTime("Tavrix.DAT");
  ClockCycle(minute0);  // A runs; the file looks unchanged
  RescanDataFileNow();
  EXPECT_EQ(Count("Waiting for all Queue Entries"), 1u);
  EXPECT_EQ(FindQueue(1)->program, "A.EXE");
  scheduler.queueList().runningCount[OS2 - 1] = 0;
  ClockCycle(minute1);
  EXPECT_EQ(FindQueue(1)->program, "NEW.EXE");
  WriteFile("Tavrix.DAT", "0 0 1 1 * AGAIN.EXE\r\n");
  recordedDataTime = FileModTime("Tavrix.DAT");
  // NEW.EXE was not due, so nothing runs and the file is read within this call, with no cycle in
  // between.
  RescanDataFileNow();
  EXPECT_EQ(FindQueue(1)->program, "AGAIN.EXE");
  EXPECT_EQ(Count("DataFile Altered!  Rescaning ..."), 2u);
}

// Every run of both lists ends, as the monitor would end them.
void EndRuns() {
  // Many callers hold the lock already, so this relies on the same thread being able to take it
  // again.
  CritSec lock;
  for (EntryList* list : {&scheduler.queueList(), &scheduler.atList()}) {
    for (QueueEntry* e = list->head; e; e = e->next) {
      // An AT entry runs once and becomes Ended, while a schedule entry goes back to Ready for its
      // next due minute.
      if (e->state == Running)
        e->state = list == &scheduler.atList() ? Ended : Ready;
      LiveSession ended;
      // The live session is looked up by the entry's id, so this has to come before ForgetSession
      // is given the entry.
      TakeLiveSession(e->sessionId, ended);
      ForgetSession(*e);
    }
    // Without this a changed data file would go on waiting, because the reload looks at these
    // counters.
    for (uint16_t& n : list->runningCount)
      n = 0;
  }
}

// A data file that goes, or is replaced by something that is not a file, leaves the schedule as
// it was: one error, AT entries go on, and the file that comes back is read.
TEST_F(ClockTest, LostDataFileKeepsTheScheduleUntilItComesBack) {
  CritSec lock;
  struct {
    const char* name;
    void (*lose)();
    const char* found;  // the extra line that says what took its place
  } cases[] = {
      {"deleted", [] { std::filesystem::remove("Tavrix.DAT"); }, nullptr},
      {"a folder",
       [] {
         // The name has to be free first: neither a folder nor a FIFO can be created over an
         // existing file.
         std::filesystem::remove("Tavrix.DAT");
         std::filesystem::create_directory("Tavrix.DAT");
       },
       "ERROR: 'Tavrix.DAT' is a folder, not a file!"},
      {"a FIFO",
       [] {
         std::filesystem::remove("Tavrix.DAT");
         // A plain open for reading blocks on a FIFO without a writer, so a cycle that opened it
         // before looking at its type would hang here.
         mkfifo("Tavrix.DAT", 0600);
       },
       "ERROR: 'Tavrix.DAT' is a FIFO, not a file!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("Tavrix.DAT");
    // Emptied for each case, so that the counts below are not raised by the case before.
    WriteFile("Tavrix.LOG", "");
    sessions.starts.clear();
    Load("* * * * * A.EXE\r\n");
    ClockCycle(minute0);
    EndRuns();
    c.lose();
    WriteFile("Tavrix.AT", "@ 12/22/126 08:02 x y AT1.EXE\r\n");
    DatFile(kReadAtFile);
    // Three cycles meet the missing file, but the loss is to be logged once and not each minute.
    for (int m = 1; m <= 3; ++m) {
      ClockCycle(At(2026, 12, 22, 8, m, 2));
      EndRuns();
    }
    EXPECT_EQ(Count("ERROR: Can't read 'Tavrix.DAT'!  Schedule kept."), 1u) << Log();
    if (c.found) {
      EXPECT_EQ(Count(c.found), 1u) << Log();
    }
    EXPECT_EQ(Count("Rescaning"), 0u);
    // A starts at 08:00, 08:01, 08:02 and 08:03, which makes four, and AT1 is the fifth. Index 3
    // also shows the order within a minute: at 08:02 the schedule entry starts before the AT
    // entry.
    ASSERT_EQ(sessions.starts.size(), 5u);  // A each minute, AT1 at 08:02
    EXPECT_EQ(sessions.starts[3].data.PgmName, "AT1.EXE");
    EXPECT_EQ(FindQueue(1)->program, "A.EXE");

    // The folder or FIFO must go before a regular file can be written under its name.
    std::filesystem::remove_all("Tavrix.DAT");
    WriteFile("Tavrix.DAT", "0 0 1 1 * BACK.EXE\r\n");
    // The recorded time is not touched here, unlike in the tests above: coming back after a loss
    // is itself enough for a reload.
    ClockCycle(At(2026, 12, 22, 8, 4, 2));
    EXPECT_EQ(Count("DataFile Altered!  Rescaning ..."), 1u);
    EXPECT_EQ(FindQueue(1)->program, "BACK.EXE");
    EXPECT_FALSE(DataFileLost());
    ClearQueue(kClearBothLists);
  }
}

TEST_F(ClockTest, OwnRewriteCausesNoRescan) {
  CritSec lock;
  Load("0 0 1 1 * A.EXE\r\n0 0 1 1 * B.EXE\r\n");
  // The scheduler's own rewrite also changes the file on disk. If its new time were not recorded,
  // the next cycle would take it for an edit and read the file again.
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(2), nullptr), 0);
  ClockCycle(minute0);
  EXPECT_EQ(Count("Rescaning"), 0u);
  EXPECT_EQ(scheduler.queueList().count, 2);  // the caller changes the list, not the reader
}

}  // namespace

namespace {

TEST_F(ClockTest, DueAtEntriesLeaveTheFileInOneRewrite) {
  Load("0 0 1 1 * A.EXE\r\n");
  std::string lines;
  // The number becomes the program's argument and makes the twenty lines differ, so each entry has
  // a line of its own to remove.
  for (int i = 0; i < 20; ++i)
    lines += "@ 12/22/126 08:01 x y AT.EXE " + std::to_string(i) + "\r\n";
  WriteFile("Tavrix.AT", "# keep\r\n" + lines);
  DatFile(kReadAtFile);
  // The counter runs on across tests, so the difference is what matters. One rewrite for twenty
  // starts shows that the removals are gathered and written together, and none may be left pending
  // after the cycle.
  size_t before = AtFileRewrites();
  ClockCycle(minute1);
  EXPECT_EQ(sessions.starts.size(), 20u);
  EXPECT_EQ(AtFileRewrites() - before, 1u);
  EXPECT_EQ(PendingAtKills(), 0u);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "# keep\r\n");
}

}  // namespace

namespace {

// Wake-ups of the clock thread at set times, in Berlin's zone; sessions end between wake-ups
// unless a case keeps them running.
class WakeTest : public ClockTest {
 protected:
  // Sets the minute from which later wake-ups count. This can launch programs itself, as overdue
  // AT jobs are started here.
  void StartAt(std::chrono::system_clock::time_point t) {
    clock.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(t - clock.Now()));
    ClockStartAt(t);
  }
  // The programs started by the wake-up, in order, and the log lines it wrote.
  std::string WakeAt(std::chrono::system_clock::time_point t, bool endSessions = true) {
    // The difference is negative when a test sets the clock back.
    clock.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(t - clock.Now()));
    size_t logBefore = Log().size();
    sessions.starts.clear();
    ClockWake(t);
    std::string out;
    for (const auto& s : sessions.starts)
      out += (out.empty() ? "" : " ") + s.data.PgmName;
    lastLog = Log().substr(logBefore);
    // Runs end only after the starts and the log have been collected, so the ending cannot show up
    // in either.
    if (endSessions) {
      CritSec lock;
      EndRuns();
    }
    return out;
  }

  // Times are passed in UTC and the schedule is read in local time: 08:00 UTC is 09:00 here in
  // winter and 10:00 in summer.
  InZone zone{"Europe/Berlin"};
  std::string lastLog;
};

TEST_F(WakeTest, CatchUpStartsEachDueEntryOnceInMinuteOrder) {
  Load(
      "2 9 * * * TWO.EXE\r\n1 9 * * * ONE.EXE\r\n* * * * * EVERY.EXE\r\n0,2,4 * * * * EVEN.EXE\r\n"
      "5 9 * * * LATER.EXE\r\n");
  StartAt(Utc(2026, 12, 22, 8, 0, 30));  // 09:00:30 local
  // The minutes 09:01, 09:02 and 09:03 are made up for. ONE and EVERY come from 09:01, TWO and
  // EVEN from 09:02, and EVERY is not started again for the later two. The log is stamped with the
  // wake-up's minute, not the due one.
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 3) + std::chrono::milliseconds(400)),
            "ONE.EXE EVERY.EXE TWO.EXE EVEN.EXE");  // 09:03
  EXPECT_EQ(
      lastLog,
      "12/22/126 09:03 Launching #002 ONE.EXE  \r\n12/22/126 09:03 Launching #003 EVERY.EXE  \r\n"
      "12/22/126 09:03 Launching #001 TWO.EXE  \r\n12/22/126 09:03 Launching #004 EVEN.EXE  \r\n");
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 4)), "EVERY.EXE EVEN.EXE");
}

TEST_F(WakeTest, EntryStillRunningIsReportedOncePerWakeUp) {
  Load("* * * * * LONG.EXE\r\n");
  StartAt(Utc(2026, 12, 22, 8, 0, 30));
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 1), false), "LONG.EXE");
  // The entry was due at 09:02, 09:03 and 09:04, but the three minutes give a single log line.
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 4), false), "");
  EXPECT_EQ(lastLog, "12/22/126 09:04 Queue #001, All ready running!\r\n");
}

TEST_F(WakeTest, LongGapsAndLargeStepsBackAreNotCaughtUp) {
  Load("1 9 * * * NINE.EXE\r\n* * * * * EVERY.EXE\r\n");
  StartAt(Utc(2026, 12, 22, 8, 0, 30));                       // 09:00:30
  // From 09:00 to 12:31 is 211 minutes. The wake-up's own minute is still handled, which leaves
  // 210 ignored, with NINE's 09:01 among them.
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 11, 31)), "EVERY.EXE");  // 12:31
  EXPECT_EQ(lastLog,
            "12/22/126 12:31 NOTE: Time Gap!  210 Minutes Ignored!\r\n"
            "12/22/126 12:31 Launching #002 EVERY.EXE  \r\n");
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 0, 50)), "EVERY.EXE");  // 09:00:50: from 09:00 on again
  // The 50 is the length of this first log line with its line end; the launch line follows it.
  EXPECT_EQ(lastLog.substr(0, 50), "12/22/126 09:00 NOTE: Time Set Back 211 Minutes!\r\n");
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 1)), "NINE.EXE EVERY.EXE");
}

// A step back of an hour: the every-minute and every-hour entries go on each minute, a fixed
// time that already ran does not run again, and the list shows its next run after the span.
TEST_F(WakeTest, StepBackRepeatsNoFixedTimeAndStopsNothing) {
  CritSec lock;
  Load("1 9 * * * NINE.EXE\r\n* * * * * EVERY.EXE\r\n30 * * * * HALF.EXE\r\n");
  StartAt(Utc(2026, 12, 22, 8, 0, 30));
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 1)), "NINE.EXE EVERY.EXE");
  // The last minute handled was 09:01, so 08:00 lies 61 minutes back.
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 7, 0, 10)), "EVERY.EXE");  // 08:00:10
  EXPECT_EQ(lastLog.substr(0, 49), "12/22/126 08:00 NOTE: Time Set Back 61 Minutes!\r\n");
  DateTime from = DosGetDateTime();
  EXPECT_EQ(NextRunMinute(*FindQueue(1), from)->day, 23);  // not 09:01 today: that ran
  EXPECT_EQ(NextRunMinute(*FindQueue(2), from)->minutes, 0);
  std::string starts;
  for (int m = 1; m <= 62; ++m)  // each boundary from 08:01 to 09:02
    starts += WakeAt(Utc(2026, 12, 22, 7, 0) + std::chrono::minutes(m)) + ",";
  auto times = [&starts](const char* name) {
    size_t n = 0;
    for (size_t p = starts.find(name); p != std::string::npos; p = starts.find(name, p + 1))
      ++n;
    return n;
  };
  // The loop passes 09:01 again at m = 61, so the zero for NINE shows that it was held back and
  // not merely out of reach.
  EXPECT_EQ(times("EVERY"), 62u);
  EXPECT_EQ(times("HALF"), 1u);  // 08:30 once (hourly keeps its rhythm), 09:30 not yet
  EXPECT_EQ(times("NINE"), 0u);
}

// Overdue AT jobs start late, oldest first and logged: at the start (the minute of the start
// included), and after a gap too long to catch up.
TEST_F(WakeTest, OverdueAtJobsRunLate) {
  CritSec lock;
  Load("0 0 1 1 * IDLE.EXE\r\n");
  WriteFile("Tavrix.AT",
            "@ 12/22/126 09:00 x y NOW.EXE\r\n@ 12/22/126 08:58 x y BEFORE.EXE\r\n"
            "@ 12/22/126 10:00 x y GAP.EXE\r\n@ 12/22/126 13:00 x y LATER.EXE\r\n");
  // The clock is moved before the AT file is read, so that the lines are taken in at 09:00:01,
  // when two of them are already overdue.
  clock.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(Utc(2026, 12, 22, 8, 0, 1) -
                                                                      clock.Now()));
  DatFile(kReadAtFile);
  sessions.starts.clear();
  StartAt(Utc(2026, 12, 22, 8, 0, 1));  // 09:00:01
  // NOW stands first in the file but BEFORE is older and goes first. Its lateness is 09:00:01 less
  // 08:58:00, or 2 min 01 s.
  ASSERT_EQ(sessions.starts.size(), 2u);
  EXPECT_EQ(sessions.starts[0].data.PgmName, "BEFORE.EXE");
  EXPECT_EQ(sessions.starts[1].data.PgmName, "NOW.EXE");
  std::string log = Log();
  EXPECT_NE(log.find("NOTE: AT Queue #002 Runs Late by 2 min 01 s!  Due 12/22/126 08:58  "
                     "BEFORE.EXE\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("NOTE: AT Queue #001 Runs Late by 0 min 01 s!"), std::string::npos);
  EXPECT_EQ(ReadFile("Tavrix.AT"),
            "@ 12/22/126 10:00 x y GAP.EXE\r\n@ 12/22/126 13:00 x y LATER.EXE\r\n");
  // StartAt does not end the runs it causes, unlike WakeAt.
  EndRuns();
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 12, 30)), "GAP.EXE LATER.EXE");  // 13:30, 4.5 hours on
  // From 09:00 to 13:30 is 270 minutes, less the current one. GAP was due at 10:00, hence 3 h 30
  // min late: AT jobs survive a gap that schedule entries do not.
  EXPECT_NE(lastLog.find("NOTE: Time Gap!  269 Minutes Ignored!"), std::string::npos);
  EXPECT_NE(lastLog.find("Runs Late by 3 h 30 min 00 s!"), std::string::npos);
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 12, 31)), "");
}

TEST_F(WakeTest, PausedMinutesAreNotCaughtUp) {
  CritSec lock;
  Load("1 9 * * * ONE.EXE\r\n2 9 * * * TWO.EXE\r\n* * * * * EVERY.EXE\r\n");
  StartAt(Utc(2026, 12, 22, 8, 0, 30));
  scheduler.Pause();
  // Wake-ups during the pause still use up their minutes. ONE and TWO are therefore gone at 09:03,
  // where a plain three-minute delay would have caught them up.
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 1)), "");
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 2)), "");
  scheduler.Resume();
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 3)), "EVERY.EXE");
}

TEST_F(WakeTest, SkippedHourStartsItsEntriesRightAfterTheChange) {
  Load(
      "30 2 * * * NIGHT.EXE\r\n0 3 * * * THREE.EXE\r\n0,15,30,45 * * * * QUARTER.EXE\r\n"
      "* 2 * * * INHOUR.EXE\r\n");
  StartAt(Utc(2026, 3, 29, 0, 59, 30));  // 01:59:30 CET
  // Local time jumps from 02:00 to 03:00, and the minutes in between are worked through in order:
  // QUARTER and INHOUR from 02:00, NIGHT from 02:30, then THREE at 03:00. QUARTER fits five of
  // these minutes but starts once.
  EXPECT_EQ(WakeAt(Utc(2026, 3, 29, 1, 0)),
            "QUARTER.EXE INHOUR.EXE NIGHT.EXE THREE.EXE");  // 03:00 CEST
  EXPECT_EQ(lastLog.substr(0, 46), "03/29/126 03:00 Launching #003 QUARTER.EXE  \r\n");
  EXPECT_EQ(WakeAt(Utc(2026, 3, 29, 1, 1)), "");
  EXPECT_EQ(WakeAt(Utc(2026, 3, 29, 1, 15)), "QUARTER.EXE");
}

TEST_F(WakeTest, RepeatedHourStartsFixedHoursOnceAndEveryHourEntriesInBothPasses) {
  CritSec lock;
  // THIRD and HOURLY cover all 24 hours and run in both passes of 02:00 to 02:59. NIGHT and FIXED
  // name certain hours, so the second 02:30 and 02:45 start nothing.
  Load(
      "30 2 * * * NIGHT.EXE\r\n0,20,40 * * * * THIRD.EXE\r\n10 0-23 * * * HOURLY.EXE\r\n"
      "45 1-3 * * * FIXED.EXE\r\n");
  StartAt(Utc(2026, 10, 24, 23, 59, 30));  // 01:59:30 CEST
  WriteFile("Tavrix.AT", "@ 10/25/126 02:50 x y AT.EXE\r\n");
  DatFile(kReadAtFile);
  ASSERT_EQ(scheduler.atList().count, 1);
  std::string seen;
  // Stepping in UTC gives 121 distinct wake-ups, while the local clock goes from 02:59 back to
  // 02:00 at 01:00 UTC.
  for (auto t = Utc(2026, 10, 25, 0, 0); t <= Utc(2026, 10, 25, 2, 0);
       t += std::chrono::minutes(1)) {
    std::string started = WakeAt(t);
    if (!started.empty()) {
      DateTime local = DosGetDateTime();
      char when[8];
      std::snprintf(when, sizeof when, "%02d:%02d", local.hours, local.minutes);
      seen += std::string(when) + " " + started + "\n";
    }
    if (t == Utc(2026, 10, 25, 1, 5)) {  // 02:05 CET: an AT line for later in the repeated hour
      std::string line = "@ 10/25/126 02:55 x y LATE.EXE";
      // Taken in during the second pass, so 02:55 means the one still ahead, 01:55 UTC, and not
      // the one already gone by.
      EXPECT_EQ(Process_ATLine(line, 0), kAtAccepted);
    }
  }
  EXPECT_EQ(seen,
            "02:00 THIRD.EXE\n02:10 HOURLY.EXE\n02:20 THIRD.EXE\n02:30 NIGHT.EXE\n02:40 THIRD.EXE\n"
            "02:45 FIXED.EXE\n02:50 AT.EXE\n"
            "02:00 THIRD.EXE\n02:10 HOURLY.EXE\n02:20 THIRD.EXE\n02:40 THIRD.EXE\n02:55 LATE.EXE\n"
            "03:00 THIRD.EXE\n");
}

}  // namespace

namespace {

TEST_F(WakeTest, DataFileIsWatchedWhileAStepBackHoldsThePasses) {
  CritSec lock;
  Load("* * * * * OLD.EXE\r\n");
  StartAt(Utc(2026, 12, 22, 8, 0, 30));
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 8, 1)), "OLD.EXE");
  WriteFile("Tavrix.DAT", "* * * * * NEW.EXE\r\n");
  // Makes the recorded time differ from the file's even if both writes fell into the same clock
  // tick.
  recordedDataTime -= 1;
  // OLD ended with the previous wake-up, so the reload need not wait, and NEW is started in the
  // wake-up that read it.
  EXPECT_EQ(WakeAt(Utc(2026, 12, 22, 7, 30)), "NEW.EXE");  // set back half an hour
  EXPECT_NE(lastLog.find("08:30 DataFile Altered!  Rescaning ...\r\n"), std::string::npos);
  EXPECT_EQ(FindQueue(1)->program, "NEW.EXE");
}

}  // namespace
