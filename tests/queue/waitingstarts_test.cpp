#include "queue/waitingstarts.h"

#include <gtest/gtest.h>

#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "queue/sessionindex.h"

namespace {

QueueEntry* NewEntry(int16_t type, bool at) {
  auto* e = new QueueEntry;
  e->sessionType = static_cast<int8_t>(type);
  if (at)
    e->SetAtTime(
        "12/22/126\xFA"
        "08:00");
  return e;
}

// Waiting starts keep their order, count where their start will count, wait once, and an entry
// freed while it waits leaves the line and its count.
TEST(WaitingStarts, TheLineKeepsOrderAndCounts) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  QueueEntry* a = NewEntry(OS2, false);
  QueueEntry* b = NewEntry(VDM, true);
  QueueEntry* c = NewEntry(PM, false);
  QueueEntry* d = NewEntry(OS2, false);
  EXPECT_TRUE(JoinStartLine(*a, kRunProgram));
  EXPECT_TRUE(JoinStartLine(*b, kRunProgram));
  EXPECT_FALSE(JoinStartLine(*b, kRunProgram));
  EXPECT_TRUE(JoinStartLine(*c, kRunMacroCheck));  // a check counts as an OS2 session
  EXPECT_TRUE(JoinStartLine(*d, kRunProgram));
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 3);
  EXPECT_EQ(scheduler.queueList().runningCount[PM - 1], 0);
  EXPECT_EQ(scheduler.atList().runningCount[VDM - 1], 1);
  FreeQueue(c);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 2);
  EXPECT_EQ(StartsWaiting(), 3u);
  std::vector<WaitingStart> first = TakeWaitingStarts(2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].entry, a);
  EXPECT_EQ(first[1].entry, b);
  EXPECT_FALSE(WaitsToStart(*a));
  EXPECT_TRUE(WaitsToStart(*d));
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 1);
  EXPECT_EQ(scheduler.atList().runningCount[VDM - 1], 0);
  std::vector<WaitingStart> rest = TakeWaitingStarts(10);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].entry, d);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 0);
  for (QueueEntry* e : {a, b, d})
    FreeQueue(e);
}

// An end finds its entry by the session in the right list only, and none once the entry has
// forgotten it or is freed.
TEST(SessionIndex, AnEndFindsItsEntryWhileItHasTheSession) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  QueueEntry* q = NewEntry(OS2, false);
  QueueEntry* at = NewEntry(OS2, true);
  MarkStarted(*q, kRunProgram, 5, 500, 0, 1);
  MarkStarted(*at, kRunProgram, 6, 600, 0, 1);
  EXPECT_EQ(EntryOfSession(scheduler.queueList(), 5), q);
  EXPECT_EQ(EntryOfSession(scheduler.atList(), 5), nullptr);
  EXPECT_EQ(EntryOfSession(scheduler.atList(), 6), at);
  EXPECT_EQ(EntryOfSession(scheduler.queueList(), 0), nullptr);
  ForgetSession(*q);
  EXPECT_EQ(EntryOfSession(scheduler.queueList(), 5), nullptr);
  FreeQueue(at);
  EXPECT_EQ(EntryOfSession(scheduler.atList(), 6), nullptr);
  // The id handed out again: the new session's entry.
  MarkStarted(*q, kRunProgram, 6, 601, 0, 2);
  EXPECT_EQ(EntryOfSession(scheduler.queueList(), 6), q);
  FreeQueue(q);
  EXPECT_EQ(EntryOfSession(scheduler.queueList(), 6), nullptr);
  ClearQueue(kClearBothLists);
}

}  // namespace
