/*
 * Follows entries through their states and checks that the counts of the right list move with
 * them. MarkStarted adds to a running count, and the matching end takes it off again: MarkRunEnded
 * for a queue run, MarkCheckEnded for a macro check, MarkAtEnded for an AT run. The removal tests
 * then cover links, numbers and per-type entry counts. Since those lists are global, each test
 * that touches them holds a CritSec and clears both first.
 */
#include "queue/runstate.h"

#include <gtest/gtest.h>

#include "queue/queue.h"
#include "queue/schedulerstate.h"

namespace {

TEST(RunState, SkipAndReleaseOnlyChangeWhatTheyMayChange) {
  // A refused request returns false and leaves state and skip alone: a Running entry can be
  // neither skipped nor released, and repeating a skip changes nothing.
  struct {
    decltype(QueueEntry::state) state;
    decltype(QueueEntry::skip) skip;
    bool skipping;
    bool changed;
    decltype(QueueEntry::state) stateAfter;
  } cases[] = {
      {Ready, 0, true, true, Skipped},     {Failed, 0, true, true, Skipped},
      {Skipped, 1, false, true, Ready},    {Skipped, 1, true, false, Skipped},
      {Ready, 0, false, false, Ready},     {Running, 0, true, false, Running},
      {Running, 1, false, false, Running},
  };
  for (const auto& c : cases) {
    QueueEntry e;
    e.state = c.state;
    e.skip = c.skip;
    EXPECT_EQ(SetSkipped(e, c.skipping), c.changed) << int{c.state} << " " << int{c.skip};
    EXPECT_EQ(e.state, c.stateAfter) << int{c.state} << " " << int{c.skip};
    EXPECT_EQ(e.skip, c.changed ? (c.skipping ? 1 : 0) : c.skip);
  }
}

TEST(RunState, ARunIsCountedOnceFromStartToEnd) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  QueueEntry e;
  e.sessionType = VDM;
  // The entry is never linked into a list, so the running count depends on its own fields. Here 7
  // is the session id and 1000 becomes lastStart.
  MarkStarted(e, kRunProgram, 7, 700, 3, 1000);
  EXPECT_EQ(e.state, Running);
  EXPECT_EQ(e.lastStart, 1000);
  EXPECT_EQ(scheduler.queueList().runningCount[VDM - 1], 1);
  // Stopped by the pipe and skipped before its end: the end keeps the skip.
  EXPECT_TRUE(MarkStopping(e));
  EXPECT_FALSE(MarkStopping(e));
  // The table above refuses a skip while Running; after MarkStopping it is accepted.
  EXPECT_TRUE(SetSkipped(e, true));
  ForgetSession(e);
  MarkRunEnded(e, 4, VDM);
  EXPECT_EQ(e.state, Skipped);
  EXPECT_EQ(e.lastRc, 4);
  EXPECT_EQ(e.sessionId, 0u);
  EXPECT_EQ(e.outputRun, 0u);
  EXPECT_TRUE(NoneRunning(scheduler.queueList()));
}

TEST(RunState, AMacroCheckCountsAsAnOs2SessionOfTheQueueList) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  QueueEntry e;
  e.sessionType = PM;
  e.SetAtTime("x");  // even for an AT entry
  // A check is no run: 55 goes to checkStart and lastStart stays 0. The entry's PM type and AT
  // time do not decide where it counts.
  MarkStarted(e, kRunMacroCheck, 1, 2, 0, 55);
  EXPECT_EQ(e.state, MacroCHK);
  EXPECT_EQ(e.checkStart(), 55);
  EXPECT_EQ(e.lastStart, 0);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 1);
  EXPECT_TRUE(NoneRunning(scheduler.atList()));
  EXPECT_TRUE(MarkCheckEnded(e));
  EXPECT_EQ(e.state, Ready);
  EXPECT_TRUE(NoneRunning(scheduler.queueList()));
}

TEST(RunState, AnAtRunLeavesTheCountsAtItsEnd) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  QueueEntry* e = new QueueEntry;
  e->sessionType = OS2;
  e->SetAtTime(
      "01/01/27\xFA"
      "10:00");
  // AppendAtEntry raises only the total, so the caller must raise the per-type count itself.
  ++EntryCounter(scheduler.atList(), OS2);
  AppendAtEntry(e);
  MarkStarted(*e, kRunProgram, 1, 2, 0, 9);
  EXPECT_EQ(scheduler.atList().runningCount[OS2 - 1], 1);
  EXPECT_TRUE(NoneRunning(scheduler.queueList()));
  // Takes the entry out of the counts but does not destroy it, so its state can still be read
  // below.
  MarkAtEnded(*e, 0);
  EXPECT_EQ(e->state, Ended);
  EXPECT_EQ(scheduler.atList().count, 0);
  EXPECT_EQ(scheduler.atList().entryCount[OS2 - 1], 0);
  EXPECT_TRUE(NoneRunning(scheduler.atList()));
  // The count of a session whose entry went never drops below nothing.
  ReleaseRunningCount(scheduler.atList(), OS2);
  EXPECT_EQ(scheduler.atList().runningCount[OS2 - 1], 0);
  ClearQueue(kClearBothLists);
}

TEST(RunState, RemovingAnAtEntryKeepsTheOthersAndTheirNumbers) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  for (int8_t type : {int8_t{PM}, int8_t{VDM}}) {
    QueueEntry* e = new QueueEntry;
    e->sessionType = type;
    ++EntryCounter(scheduler.atList(), type);
    AppendAtEntry(e);
  }
  QueueEntry* second = scheduler.atList().head->next;
  RemoveAtEntry(&scheduler.atList().head);
  EXPECT_EQ(scheduler.atList().head, second);
  // AT entries are not renumbered on removal, so a number can exceed the count: here 2 with one
  // entry left.
  EXPECT_EQ(second->queueNo, 2);
  EXPECT_EQ(scheduler.atList().count, 1);
  EXPECT_EQ(scheduler.atList().entryCount[PM - 1], 0);
  EXPECT_EQ(scheduler.atList().entryCount[VDM - 1], 1);
  ClearQueue(kClearBothLists);
}

TEST(RunState, RemovingAnEntryRelinksAndRenumbersTheList) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  QueueEntry** link = &scheduler.queueList().head;
  for (int8_t type : {int8_t{PM}, int8_t{OS2}, int8_t{VDM}}) {
    *link = new QueueEntry;
    (*link)->sessionType = type;
    ++EntryCounter(scheduler.queueList(), type);
    link = &(*link)->next;
  }
  RenumberQueueList();
  // Removes the middle, then the head, then the sole entry. Numbers shift each time: once OS2 is
  // gone, PM is 1 and VDM is 2.
  for (int removed : {2, 1, 1}) {
    RemoveQueueEntry(FindQueue(static_cast<uint16_t>(removed)));
    uint16_t number = 0;
    for (QueueEntry* e = scheduler.queueList().head; e; e = e->next) {
      EXPECT_EQ(e->queueNo, ++number);
      // Relies on the line above having advanced number: entry 1 has no prev, entry 2 must point
      // back to entry 1.
      EXPECT_EQ(e->prev, number == 1 ? nullptr : FindQueue(number - 1));
    }
    EXPECT_EQ(scheduler.queueList().count, number);
  }
  EXPECT_EQ(scheduler.queueList().head, nullptr);
  EXPECT_EQ(scheduler.queueList().entryCount[0] + scheduler.queueList().entryCount[1] +
                scheduler.queueList().entryCount[2],
            0);
}

}  // namespace
