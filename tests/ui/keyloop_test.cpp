/*
 * Feeds single keys to HandleKey and checks that selection, paging, entry states, deletion and the
 * painted rows agree. The list shows ten entries to a page on rows 15 to 24, and each key returns
 * the entry that must be passed in with the next one. Every test holds the process lock
 * throughout, since the keys act on the shared scheduler state.
 */
#include "ui/keyloop.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "queue/schedulerstate.h"
#include "tests/ui/uitest.h"

namespace {

constexpr int kUp = 72, kDown = 80, kPgUp = 73, kPgDn = 81, kHome = 71, kEnd = 79, kCtrlHome = 119,
              kCtrlEnd = 117, kDel = 83, kAltP = 25;

class KeyLoopTest : public UiTest {
 protected:
  // Replaced after each key by what HandleKey returns, because a key can delete the entry it
  // points to; it is null once the list is empty.
  QueueEntry* current = nullptr;
  void Press(int scan) { current = HandleKey(true, scan, current); }
  void Letter(char c) { current = HandleKey(false, c, current); }
  // The row follows from the page as 15 + selected - top, so entry 25 on the page from 21 sits on
  // row 19. The null check leaves this helper before current is read.
  void Expect(int selected, int row, int top) TVX_REQUIRES(processLock) {
    EXPECT_EQ(scheduler.selectedNo(), selected);
    EXPECT_EQ(selectionRow, row);
    EXPECT_EQ(pageTop, top);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->queueNo, selected);
    EXPECT_EQ(ScreenCell(row, 3).ch, '>');
  }
};

TEST_F(KeyLoopTest, PagingThroughTwentyFive) {
  CritSec lock;
  Load(25);
  current = scheduler.queueList().head;
  Press(kPgDn);
  Expect(11, 15, 11);
  Press(kPgDn);
  Expect(21, 15, 21);
  // On the last page PgDn goes to the final entry. PgUp below then keeps the row while it turns
  // the page: 25 and 15 are both on row 19.
  Press(kPgDn);
  Expect(25, 19, 21);
  Press(kEnd);
  Expect(25, 19, 21);
  Press(kPgUp);
  Expect(15, 19, 11);
  EXPECT_EQ(ScreenRowText(19, 5, 20), "015  OS2/FULL/MA");
  Press(kCtrlHome);
  Expect(1, 15, 1);
}

TEST_F(KeyLoopTest, EndAndDownAcrossThePage) {
  CritSec lock;
  Load(11);
  current = scheduler.queueList().head;
  Press(kDown);
  Press(kDown);
  Expect(3, 17, 1);
  EXPECT_EQ(ScreenCell(15, 3).ch, ' ');
  // End stops at the last entry of the page, 10, although the list has 11; the next Down turns the
  // page.
  Press(kEnd);
  Expect(10, 24, 1);
  Press(kDown);
  Expect(11, 15, 11);
  EXPECT_EQ(ScreenRowText(16, 3, 77), std::string(75, ' '));  // rest of page 2 blank
  Press(kUp);
  Expect(10, 24, 1);
}

TEST_F(KeyLoopTest, TenEntries) {
  CritSec lock;
  Load(10);
  current = scheduler.queueList().head;
  Press(kCtrlEnd);
  Expect(10, 24, 1);
  Press(kCtrlHome);
  Press(kPgDn);
  Expect(10, 24, 1);
  Press(kHome);
  Expect(1, 15, 1);
  Press(kUp);  // nothing before entry 1
  Expect(1, 15, 1);
  Press(kCtrlEnd);
  Press(kDown);  // nothing after entry N
  Expect(10, 24, 1);
}

TEST_F(KeyLoopTest, SkipToggleAndItsConditions) {
  CritSec lock;
  Load(2);
  current = scheduler.queueList().head;
  current->state = Failed;
  Letter('s');
  EXPECT_EQ(current->state, Skipped);
  EXPECT_EQ(ScreenRowText(15, 70, 77), "Skipped ");
  // The second press leads to Ready, not back to Failed.
  Letter('s');
  EXPECT_EQ(current->state, Ready);
  Letter('S');  // upper case does nothing
  EXPECT_EQ(current->state, Ready);
  current->state = Running;
  Letter('s');
  EXPECT_EQ(current->skip, 0);
  Letter('t');
  EXPECT_EQ(current->state, Running);  // the monitor sets it when the session ends
  EXPECT_EQ(sessions.stopped.size(), 1u);
}

TEST_F(KeyLoopTest, PlainCodesAreNotExtendedKeys) {
  CritSec lock;
  Load(3);
  current = scheduler.queueList().head;
  // 'H' is 72, the same number as kUp, and 'S' is 83, the same as kDel. If the extended flag were
  // ignored, the selection would move or the count would drop below 3.
  for (char c : {'H', 'P', 'R', 'S', 'E'})
    Letter(c);  // codes of Up, Down, Ins, Del...
  Expect(1, 15, 1);
  EXPECT_EQ(scheduler.queueList().count, 3);
  EXPECT_TRUE(sessions.starts.empty());
}

TEST_F(KeyLoopTest, ExecuteAndPause) {
  CritSec lock;
  Load(1);
  current = scheduler.queueList().head;
  Letter('e');
  EXPECT_EQ(current->state, Running);
  EXPECT_EQ(sessions.starts.size(), 1u);
  Press(kAltP);
  EXPECT_TRUE(scheduler.paused());
  EXPECT_EQ(ScreenRowText(7, 13, 19), "[PAUSE]");
  Press(kAltP);
  EXPECT_FALSE(scheduler.paused());
  EXPECT_EQ(ScreenRowText(7, 13, 19), "       ");
}

TEST_F(KeyLoopTest, DeleteKeepsTheSelectionNumber) {
  CritSec lock;
  Load(9);
  current = scheduler.queueList().head;
  for (int i = 0; i < 3; ++i)
    Press(kDown);
  // Three Downs have selected P4.EXE. Removing it renumbers the entries behind it, so P5.EXE
  // becomes 4 and P9.EXE becomes 8.
  Press(kDel);
  Expect(4, 18, 1);
  EXPECT_EQ(current->program, "P5.EXE");
  EXPECT_EQ(scheduler.queueList().count, 8);
  EXPECT_EQ(FindQueue(8)->program, "P9.EXE");
  EXPECT_EQ(ReadFile("Tavrix.DAT").find("P4.EXE"), std::string::npos);
  EXPECT_EQ(scheduler.queueList().entryCount[OS2 - 1], 8);
}

TEST_F(KeyLoopTest, DeleteTheOnlyEntryOfPageTwo) {
  CritSec lock;
  Load(11);
  current = scheduler.queueList().head;
  Press(kCtrlEnd);
  Expect(11, 15, 11);
  // This empties page 2, so the selection falls back to the last entry of page 1.
  Press(kDel);
  Expect(10, 24, 1);
  EXPECT_EQ(ScreenRowText(24, 5, 7), "010");
}

TEST_F(KeyLoopTest, DeleteOnlyReadyOrFailed) {
  CritSec lock;
  Load(2);
  current = scheduler.queueList().head;
  for (uint8_t state : std::initializer_list<uint8_t>{Running, Skipped, MacroCHK, Held}) {
    current->state = state;
    Press(kDel);
    EXPECT_EQ(scheduler.queueList().count, 2);
  }
}

TEST_F(KeyLoopTest, DeleteWaitsWhileTheDataFileIsHeld) {
  CritSec lock;
  Load(2);
  current = scheduler.queueList().head;
  {
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.DAT", OpenMode::Read));
    // The wait reads a key per round: the holder lets go after the first.
    std::thread release([&] {
      // Waits until the keyboard reader is idle, then closes the file before sending the key. In
      // the other order the retry could find the file still held and wait for a key that never
      // comes.
      EXPECT_TRUE(WaitUntil(KbdReaderIdle));
      holder.Close();
      KbdInject(PlainKey(' '));
    });
    Press(kDel);
    // The thread uses holder by reference, so it has to finish before holder goes out of scope.
    release.join();
  }
  EXPECT_EQ(scheduler.queueList().count, 1);
  EXPECT_NE(ScreenRowText(9, 33, 78).find("NOTE: Tavrix.DAT is currently in use by"),
            std::string::npos);
}

TEST_F(KeyLoopTest, EmptyListActsOnNothing) {
  CritSec lock;
  Load(1);
  current = scheduler.queueList().head;
  Press(kDel);
  ASSERT_EQ(scheduler.queueList().count, 0);
  EXPECT_EQ(current, nullptr);
  // From here on HandleKey is given null as the current entry, and no key may read through it.
  for (int scan : {kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kCtrlHome, kCtrlEnd, kDel})
    Press(scan);
  for (char c : {'e', 'g', 'm', 's', 't', 'v'})
    Letter(c);
  EXPECT_EQ(current, nullptr);
  EXPECT_TRUE(sessions.starts.empty());
}

}  // namespace
