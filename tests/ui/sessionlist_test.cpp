/*
 * Starts four sessions under a fake clock and checks the list of running sessions: its painted
 * rows, its selection and its keys. The first two tests refresh, move and paint a SessionList
 * directly and read the screen back; the last goes through HandleKey with keys queued beforehand.
 * The order of starts and the clock steps in the fixture fix the ids and times in the expected
 * rows, so a change there needs new expected text.
 */
#include "ui/sessionlist.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "platform/termqueue.h"
#include "queue/schedulerstate.h"
#include "tests/ui/uitest.h"
#include "ui/keyloop.h"

namespace {

constexpr Key Down = ExtendedKey(80), Up = ExtendedKey(72), Enter = PlainKey(13);

// A program, a macro check, a /NJ program and an AT entry of type PM, started a while apart.
class SessionListTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    LoadText("0 0 1 1 * P1.EXE\r\n0 0 1 1 * /M:chk P2.EXE\r\n0 0 1 1 * /NJ P3.EXE\r\n");
    WriteFile("Tavrix.AT", "@ 12/22/126 09:00 x y /PM AT1.EXE\r\n");
    DatFile(kReadAtFile);
    CritSec lock;
    ASSERT_EQ(RunQueue(kRunProgram, FindQueue(1)), 0);
    clock.Advance(std::chrono::seconds(30));
    ASSERT_EQ(RunQueue(kRunMacroCheck, FindQueue(2)), 0);
    clock.Advance(std::chrono::seconds(35));
    ASSERT_EQ(RunQueue(kRunProgram, FindQueue(3)), 0);
    ASSERT_EQ(RunQueue(kRunProgram, scheduler.atList().head), 0);
    // The clock now reads 09:01:15, so P1, begun at 08:00:00, has run 3675 seconds, shown as
    // 01:01:15; P3 and the AT entry, begun at 08:01:05, show 01:00:10.
    clock.Advance(std::chrono::seconds(3600 + 10));
  }
  FakeClock clock{2026, 12, 22, 8, 0};
};

TEST_F(SessionListTest, EveryKindOfSessionOnItsRow) {
  SessionList list;
  RefreshSessionList(list);
  ASSERT_EQ(list.rows.size(), 4u);
  PaintSessionList(list);
  EXPECT_EQ(ScreenRowText(1, 1, 20), " Running sessions: 4");
  EXPECT_EQ(ScreenRowText(3, 1, 16), "  No.    Kind   ");
  EXPECT_EQ(ScreenRowText(4, 1, 79),
            "> 001    OS2    P1.EXE                        08:00:00  01:01:15      1001     ");
  EXPECT_EQ(ScreenRowText(5, 1, 79),
            "  002    Check  P2.EXE                        08:00:30  01:00:45      1002     ");
  EXPECT_EQ(ScreenRowText(6, 1, 79),
            "  003    OS2    P3.EXE                        08:01:05  01:00:10      1003  /NJ");
  EXPECT_EQ(ScreenRowText(7, 1, 79),
            "  AT 001 PM     AT1.EXE                       08:01:05  01:00:10      1004     ");
  EXPECT_EQ(ScreenRowText(8, 1, 30), std::string(30, ' '));
  EXPECT_EQ(ScreenCell(4, 1).attr & 0x0F, colorScheme.arrow & 0x0F);
}

TEST_F(SessionListTest, TheSelectionStaysOnItsSessionWhileOthersEnd) {
  CritSec lock;
  SessionList list;
  RefreshSessionList(list);
  MoveSessionSelection(list, 80);
  MoveSessionSelection(list, 80);  // P3
  uint32_t p3 = FindQueue(3)->sessionId;
  EXPECT_EQ(list.selectedId, p3);
  // Ending P1 takes away a row above the selection, so P3 moves from index 2 to 1: the refresh has
  // to follow the session id, not the index.
  HandleTermination(TermElement{static_cast<uint16_t>(FindQueue(1)->sessionId), 0});
  RefreshSessionList(list);
  ASSERT_EQ(list.rows.size(), 3u);
  EXPECT_EQ(list.selected, 1);
  EXPECT_EQ(list.selectedId, p3);
  MoveSessionSelection(list, 79);  // End
  EXPECT_EQ(list.rows[static_cast<size_t>(list.selected)].atEntry, true);
  // The rows stay as they are until the refresh below, so the loop can walk them while their
  // sessions end.
  for (const SessionRow& r : list.rows)
    HandleTermination(TermElement{static_cast<uint16_t>(r.entry->sessionId), 0});
  RefreshSessionList(list);
  EXPECT_TRUE(list.rows.empty());
  PaintSessionList(list);
  EXPECT_EQ(ScreenRowText(4, 1, 26), "  No session is running.  ");
}

// Enter on a /NJ session does nothing, t stops the selected session at once, Enter goes to a
// session as g does, and from there back to the list with the same session selected.
TEST_F(SessionListTest, KeysStopAndGoTo) {
  CritSec lock;
  uint32_t p1 = FindQueue(1)->sessionId, p3 = FindQueue(3)->sessionId;
  // In turn: down to P3, where Enter is ignored and t stops it; up to P1, where Enter goes to it
  // and the next t, read after the return, stops it; 27 leaves the list. They are queued first
  // because HandleKey reads them before it returns.
  Keys({Down, Down, Enter, PlainKey('t'), Up, Up, Enter, PlainKey('t'), PlainKey(27)});
  HandleKey(false, 'p', scheduler.queueList().head);
  EXPECT_EQ(sessions.stopped, (std::vector<uint32_t>{p3, p1}));
  EXPECT_EQ(sessions.selected, std::vector<uint32_t>{p1});
  EXPECT_FALSE(KbdKeyWaiting());
  EXPECT_FALSE(scheduler.screenBusy());
  EXPECT_EQ(ScreenRowText(15, 5, 7), "001");  // the main screen is back
  // g goes the same way.
  HandleKey(false, 'g', FindQueue(3));
  EXPECT_EQ(sessions.selected.back(), p3);
}

}  // namespace
