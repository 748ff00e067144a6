/*
 * Drives session ends into the monitor and checks what they leave behind: the entry's state, the
 * running counts, the log and the end notices. A typical test loads schedule lines, starts an
 * entry with RunQueue and then delivers its end through End or a direct HandleTermination. The
 * order matters, because the start gives the entry the session id that its end is matched by.
 * Other tests skip the session and paint, post or show notices themselves. Time is read from the
 * fixture's clock, so the length of a notice can be compared to the millisecond.
 */
#include "engine/monitor.h"

#include <gtest/gtest.h>

#include "atpipe/atfile.h"
#include "engine/clockthread.h"
#include "engine/endnotice.h"
#include "engine/launcher.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/popup.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/engine/endsfixture.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

class MonitorTest : public EndsTest {};

TEST_F(MonitorTest, RunningEntryEnds) {
  // Held for the whole test, so the entry pointer and the list's counts are read under the lock
  // between the calls too.
  CritSec lock;
  Load("* * * * * /NU:3 A.EXE\r\n");
  QueueEntry* e = FindQueue(1);
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  End(e, 5);
  EXPECT_EQ(e->state, Ready);
  EXPECT_EQ(e->sessionId, 0u);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 0);
  EXPECT_NE(Log().find("Queue #001 A.EXE Terminated, RC: 005\r\n"), std::string::npos);
  // /NU:3 makes 3 the expected code, so an end with 5 logs this second line after the plain end
  // line.
  EXPECT_NE(Log().find("Queue #001 RC should be 003\r\n"), std::string::npos);
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  // The first run left a "RC should be" line; without emptying the log the last check would find
  // that one instead of judging the second run.
  WriteFile("Tavrix.LOG", "");
  End(e, 3);
  EXPECT_EQ(Log().find("RC should be"), std::string::npos);
}

// The end is counted as the start was, whatever happened to the entry meanwhile.
TEST_F(MonitorTest, EndCountedAsItsStartWhateverTheEntryBecame) {
  CritSec lock;
  // One way an entry can change between its start and its end: meanwhile is applied while the
  // session still runs, and stateAfter is what the end has to leave in place.
  struct Case {
    const char* name;
    void (*meanwhile)(QueueEntry*);
    uint16_t stateAfter;
  };
  const Case cases[] = {
      {"stopped by the pipe", [](QueueEntry* e) { e->state = Ready; }, Ready},
      {"skipped after the stop",
       [](QueueEntry* e) {
         e->state = Skipped;
         e->skip = 1;
       },
       Skipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load("* * * * * A.EXE\r\n");
    QueueEntry* e = FindQueue(1);
    ASSERT_EQ(RunQueue(kRunProgram, e), 0);
    c.meanwhile(e);
    WriteFile("Tavrix.LOG", "");
    End(e, 143);
    EXPECT_EQ(e->state, c.stateAfter);
    EXPECT_TRUE(NoneRunning(scheduler.queueList()));
    size_t line = Log().find("Queue #001 A.EXE Terminated, RC: 143\r\n");
    EXPECT_NE(line, std::string::npos);
    EXPECT_EQ(Log().find("Terminated"), Log().rfind("Terminated"));  // once
    // Takes this case's entry out before the next case loads its own, so each case starts its
    // count and its number 001 afresh.
    ClearQueue(kClearBothLists);
  }
}

TEST_F(MonitorTest, EndOfADeletedEntrysSessionStillCountsDown) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n* * * * * B.EXE\r\n");
  QueueEntry* e = FindQueue(1);
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  // Copied while the entry still exists: FreeQueue below ends the entry's life, and the session's
  // end arrives after that with only this id.
  uint16_t id = static_cast<uint16_t>(e->sessionId);
  // The entry is unlinked by hand: the head moves to B.EXE, whose back link must then be cleared,
  // or it would still point at the freed entry.
  scheduler.queueList().head = e->next;  // deleted while it runs
  e->next->prev = nullptr;
  FreeQueue(e);
  HandleTermination(TermElement{id, 0});
  EXPECT_TRUE(NoneRunning(scheduler.queueList()));
}

// Sessions on a pipe for want of a terminal: a note with their count at most once a minute,
// the last of them noted by a later end.
TEST_F(MonitorTest, PipeSessionsAreNotedOnceAMinuteWithTheirCount) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n* * * * * B.EXE\r\n* * * * * C.EXE\r\n");
  sessions.onPipe = true;
  const std::string note = "NOTE: No Terminal Left!  ";
  // The first start writes a note with count 1. The second and third fall in the same minute, so
  // they are only counted, and the note after the clock moves on reports 2.
  for (uint16_t n = 1; n <= 3; ++n)
    ASSERT_EQ(RunQueue(kRunProgram, FindQueue(n)), 0);
  EXPECT_NE(Log().find(note + "1 Session(s) Run on a Pipe\r\n"), std::string::npos);
  EXPECT_EQ(Log().find(note), Log().rfind(note));
  End(FindQueue(1), 0);
  EXPECT_EQ(Log().find(note), Log().rfind(note));  // the same minute
  clock.Advance(std::chrono::minutes(1));
  End(FindQueue(2), 0);
  EXPECT_NE(Log().find(note + "2 Session(s) Run on a Pipe\r\n"), std::string::npos);
  clock.Advance(std::chrono::minutes(1));
  End(FindQueue(3), 0);
  // The last note in the log is still the one with count 2, so the third end wrote no further note
  // although another minute had passed.
  EXPECT_EQ(Log().find(note + "2"), Log().rfind(note));  // nothing new to note
}

TEST_F(MonitorTest, MacroCheckEnds) {
  CritSec lock;
  Load("* * * * * /M:chk A.EXE\r\n");
  QueueEntry* e = FindQueue(1);
  // The macro check runs as a session of its own under the same entry. Its return code decides
  // what follows: 0 leaves the entry Ready with one start recorded, while 1 launches the program.
  ASSERT_EQ(RunQueue(kRunMacroCheck, e), 0);
  End(e, 0);
  EXPECT_EQ(e->state, Ready);
  EXPECT_EQ(sessions.starts.size(), 1u);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 0);
  ASSERT_EQ(RunQueue(kRunMacroCheck, e), 0);
  End(e, 1);  // the check answered 1: the program starts now
  EXPECT_EQ(e->state, Running);
  // Two checks and one program make three starts, so the program is at index 2.
  ASSERT_EQ(sessions.starts.size(), 3u);
  EXPECT_EQ(sessions.starts[2].data.PgmName, "A.EXE");
  EXPECT_NE(Log().find("Launching #001 A.EXE"), std::string::npos);
}

TEST_F(MonitorTest, UnknownSessionIsDropped) {
  Load("* * * * * A.EXE\r\n");
  // No session was started here, so 77 matches no entry; the end must pass without a log line.
  HandleTermination(TermElement{77, 0});
  EXPECT_EQ(Log(), "");
}

TEST_F(MonitorTest, AtListRebuiltAfterTheLastAtSession) {
  CritSec lock;
  Load("0 0 1 1 * A.EXE\r\n");
  WriteFile("Tavrix.AT", "@ 12/22/126 08:00 x y AT1.EXE\r\n@ 12/22/126 08:00 x y AT2.EXE\r\n");
  DatFile(kReadAtFile);
  QueueEntry* first = scheduler.atList().head;
  QueueEntry* second = first->next;
  ASSERT_EQ(RunQueue(kRunProgram, first), 0);
  ASSERT_EQ(RunQueue(kRunProgram, second), 0);
  // The starts have already taken both jobs out of the file, which is why the rebuild after the
  // last end finds none to put back.
  EXPECT_EQ(ReadFile("Tavrix.AT"), "");
  End(first, 0);
  EXPECT_EQ(first->state, Ended);
  EXPECT_EQ(scheduler.atList().head, first);  // unchanged while the other runs
  // Two jobs were loaded and one has ended: the count drops to 1 although the ended entry is still
  // linked as the head.
  EXPECT_EQ(scheduler.atList().count, 1);
  EXPECT_NE(Log().find("AT Queue #001 Terminated, RC #000"), std::string::npos);
  End(second, 4);
  EXPECT_EQ(scheduler.atList().head, nullptr);  // rebuilt from the file, which no longer has them
  EXPECT_EQ(scheduler.atList().count, 0);
}

TEST_F(MonitorTest, AtReloadPendingWhenTheFileIsHeld) {
  CritSec lock;
  Load("0 0 1 1 * A.EXE\r\n");
  WriteFile("Tavrix.AT", "@ 12/22/126 08:00 x y AT1.EXE\r\n");
  DatFile(kReadAtFile);
  QueueEntry* e = scheduler.atList().head;
  {
    // Keeps the file open across the start and the end, so the job's line cannot be removed yet
    // and the reload stays pending. The block's end releases the file, and the next clock cycle
    // finishes the work.
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
    ASSERT_EQ(RunQueue(kRunProgram, e), 0);  // its removal waits
    End(e, 0);
    EXPECT_TRUE(scheduler.atReloadPending());
  }
  ClockCycle(ToDateTime(clock.Now()));
  EXPECT_FALSE(scheduler.atReloadPending());
  EXPECT_EQ(ReadFile("Tavrix.AT"), "");
  EXPECT_EQ(scheduler.atList().head, nullptr);
}

TEST_F(MonitorTest, EndNoticeBox) {
  ScreenReset();
  QueueEntry e;
  e.queueNo = 1;
  e.program = "JOB.SH";
  e.notifyUser = 2;
  ASSERT_EQ(VioPopUp(VP_NOWAIT | VP_TRANSPARENT), 0);
  PaintEndNotice(5, &e);
  // Columns 15 to 64 inclusive make 50 cells: 15 for the corner, two bars and the title, 34 bars
  // and the right corner.
  EXPECT_EQ(ScreenRowText(8, 15, 64),
            "\xC9\xCD\xCD[ Tavrix/2 ]" + std::string(34, '\xCD') + "\xBB");
  EXPECT_EQ(ScreenRowText(9, 15, 64),
            "\xBA Queue #001 JOB.SH" + std::string(22, ' ') + "RC: 005 \xBA");
  EXPECT_EQ(ScreenRowText(10, 15, 64), "\xC8" + std::string(48, '\xCD') + "\xBC");
  EXPECT_EQ(ScreenCell(8, 15).attr & 0x0F, 15);
  EXPECT_EQ(ScreenCell(9, 17).attr & 0x0F, 15);
  // The row's text before the code takes 41 cells, so "RC: 005" covers columns 56 to 62; its first
  // and last cells are checked for the colour.
  EXPECT_EQ(ScreenCell(9, 56).attr & 0x0F, 12);  // light red for an expected code
  EXPECT_EQ(ScreenCell(9, 62).attr & 0x0F, 12);
  VioEndPopUp();
  EXPECT_EQ(ScreenCell(8, 15).ch, ' ');  // the screen beneath is untouched
  e.notifyUser = 1;
  ASSERT_EQ(VioPopUp(VP_NOWAIT), 0);
  PaintEndNotice(0, &e);
  EXPECT_EQ(ScreenCell(9, 56).attr & 0x0F, 15);
  VioEndPopUp();
}

TEST_F(MonitorTest, EndNoticeLeavesTheKeyAndEndsAtOnce) {
  EndNoticeText notice;
  notice.program = "X";
  KbdInject(PlainKey('k'));
  auto before = clock.Now();
  EXPECT_EQ(ShowEndNotice(notice), 0);
  EXPECT_EQ(clock.Now(), before);  // no wait at all
  EXPECT_TRUE(KbdKeyWaiting());
  // The notice left the key in the queue, where it would end the next notice at once as well. With
  // it gone the second one stays up its full 5000 ms.
  KbdFlush();
  EXPECT_EQ(ShowEndNotice(notice), 0);
  EXPECT_EQ(clock.Now() - before, std::chrono::milliseconds(5000));
}

// With a terminal, ends post their notices and are done at once; the notices come later, in
// the order of the ends, and show what the entries were even after a reload freed them.
TEST_F(MonitorTest, NoticesWaitForTheirThreadInArrivalOrder) {
  CritSec lock;
  std::string shown;
  // Capturing the output stands for a terminal; without one, ends post no notices, as
  // NoNoticesWithoutATerminal shows.
  TerminalCapture(&shown);
  Load("* * * * * /NU:0 A.EXE\r\n* * * * * B.EXE\r\n* * * * * /NU C.EXE\r\n");
  QueueEntry* a = FindQueue(1);
  QueueEntry* b = FindQueue(2);
  QueueEntry* c = FindQueue(3);
  for (QueueEntry* e : {a, b, c})
    ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  auto before = clock.Now();
  // The ends come in the order C, B, A, the reverse of the list, so that arrival order and list
  // order cannot be confused in what is shown.
  HandleTermination(TermElement{static_cast<uint16_t>(c->sessionId), 7});
  HandleTermination(TermElement{static_cast<uint16_t>(b->sessionId), 7});
  HandleTermination(TermElement{static_cast<uint16_t>(a->sessionId), 9});
  EXPECT_EQ(clock.Now(), before);  // no end waited for a notice
  for (QueueEntry* e : {a, b, c})
    EXPECT_EQ(e->state, Ready);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 0);
  EXPECT_NE(Log().find("Queue #001 RC should be 000"), std::string::npos);
  EXPECT_EQ(PendingEndNotices(), 2u);  // B.EXE asks for none
  ClearQueue(kClearBothLists);
  EXPECT_TRUE(ShowNextEndNotice());
  EXPECT_TRUE(ShowNextEndNotice());
  EXPECT_FALSE(ShowNextEndNotice());
  TerminalCapture(nullptr);
  size_t first = shown.find("Queue #003 C.EXE");
  size_t second = shown.find("Queue #001 A.EXE");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(shown.find("RC: 009"), std::string::npos);
  EXPECT_EQ(clock.Now() - before, std::chrono::milliseconds(10000));  // each up five seconds
}

TEST_F(MonitorTest, NoNoticesWithoutATerminal) {
  CritSec lock;
  Load("* * * * * /NU A.EXE\r\n");
  QueueEntry* e = FindQueue(1);
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  HandleTermination(TermElement{static_cast<uint16_t>(e->sessionId), 1});
  EXPECT_EQ(e->state, Ready);
  EXPECT_EQ(PendingEndNotices(), 0u);
  EXPECT_FALSE(ShowNextEndNotice());
}

TEST_F(MonitorTest, NoticesBeyondTheCapacityAreDropped) {
  std::string shown;
  TerminalCapture(&shown);
  QueueEntry e;
  e.program = "X";
  // Five more than the queue holds: the surplus posts must leave the pending count at the
  // capacity.
  for (size_t i = 0; i < kNoticeCapacity + 5; ++i)
    PostEndNotice(1, e);
  EXPECT_EQ(PendingEndNotices(), kNoticeCapacity);
  // One key serves for the whole loop, because a notice ended by a waiting key leaves it there.
  KbdInject(PlainKey(' '));  // each notice ends at once
  while (ShowNextEndNotice()) {
  }
  TerminalCapture(nullptr);
  EXPECT_EQ(PendingEndNotices(), 0u);
}

}  // namespace
