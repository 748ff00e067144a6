/*
 * Checks the scheduler's two entry lists and the optional fields of a queue entry. Tests that use
 * the global scheduler take a CritSec and clear both lists first, so that entries of an earlier
 * test cannot disturb the counts. Queue entries are linked by hand through next, and
 * RenumberQueueList then derives prev, queueNo and count. The extras test carries one entry
 * through a table of setter calls and compares its fields after each step.
 */
#include "queue/queue.h"
#include "queue/schedulerstate.h"

#include <gtest/gtest.h>

#include <tuple>

#include "ui/mainscreen.h"

namespace {

// Links n entries through next only and leaves prev and the numbers to RenumberQueueList; with n 0
// the result is null.
QueueEntry* Chain(int n) {
  QueueEntry* head = nullptr;
  // Points at the slot to fill next, first head and then the last entry's next, so the first entry
  // needs no special case.
  QueueEntry** link = &head;
  for (int i = 0; i < n; ++i) {
    *link = new QueueEntry;
    link = &(*link)->next;
  }
  return head;
}

TEST(QueueList, FindAndRenumber) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  scheduler.queueList().head = Chain(3);
  RenumberQueueList();
  EXPECT_EQ(scheduler.queueList().count, 3);
  EXPECT_EQ(FindQueue(0), nullptr);
  EXPECT_EQ(FindQueue(4), nullptr);
  QueueEntry* second = FindQueue(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->prev, scheduler.queueList().head);
  // Remove entry 2 of 3: the rest is numbered 1 and 2.
  scheduler.queueList().head->next = second->next;
  FreeQueue(second);
  // The removal above changed only next, so prev must be rewritten here: the old third entry
  // becomes number 2 with the head before it.
  RenumberQueueList();
  EXPECT_EQ(scheduler.queueList().count, 2);
  EXPECT_EQ(FindQueue(2)->prev, scheduler.queueList().head);
  EXPECT_EQ(FindQueue(3), nullptr);
  ClearQueue(kClearQueueList);
}

TEST(QueueList, ClearingTheAtListLeavesTheQueueList) {
  CritSec lock;
  ClearQueue(kClearBothLists);
  scheduler.queueList().head = Chain(2);
  RenumberQueueList();
  scheduler.queueList().entryCount[1] = 2;
  AppendAtEntry(new QueueEntry);
  AppendAtEntry(new QueueEntry);
  EXPECT_EQ(scheduler.atList().count, 2);
  EXPECT_EQ(scheduler.atList().head->next->queueNo, 2);
  scheduler.atList().entryCount[0] = 1;
  // A selection other than 1 tells the clears apart: the AT clear keeps 2, the queue clear resets
  // it to 1.
  scheduler.Select(2);
  ClearQueue(kClearAtList);
  EXPECT_EQ(scheduler.atList().head, nullptr);
  EXPECT_EQ(scheduler.atList().count, 0);
  EXPECT_EQ(scheduler.atList().entryCount[0], 0);
  EXPECT_EQ(scheduler.queueList().count, 2);
  EXPECT_EQ(scheduler.queueList().entryCount[1], 2);
  EXPECT_EQ(scheduler.selectedNo(), 2);
  ClearQueue(kClearQueueList);
  EXPECT_EQ(scheduler.selectedNo(), 1);
  EXPECT_EQ(scheduler.queueList().entryCount[1], 0);
}

TEST(QueueList, CountersOfUnknownTypesAreHarmless) {
  EntryList list;
  // Known types count in slot type - 1 of three, so 0 and 9 have no slot; their increments must
  // land outside the list's counters.
  ++EntryCounter(list, 0);
  ++RunningCounter(list, 9);
  EXPECT_TRUE(NoneRunning(list));
  EXPECT_EQ(list.entryCount[0] + list.entryCount[1] + list.entryCount[2], 0);
}

// The fields that most entries leave empty share one allocation: setting or clearing one must
// leave the others as they were.
TEST(QueueEntryExtras, EachFieldKeepsItsValueWhileOthersAreSetAndCleared) {
  using Text = std::optional<std::string>;
  // A Text of {} means no value and differs from "", which is present but empty; the numeric
  // fields read 0 when unset.
  struct Seen {
    Text comment, macro, atTime;
    int16_t posX, posY, sizeX, sizeY;
    int64_t checkStart;
  };
  // Rows build on each other, so their order matters: "empty macro" still expects y 5 from the row
  // before it.
  const struct {
    const char* step;
    void (*apply)(QueueEntry&);
    Seen seen;
  } steps[] = {
      {"nothing set", [](QueueEntry&) {}, {{}, {}, {}, 0, 0, 0, 0, 0}},
      {"position with x 0",
       [](QueueEntry& e) { e.SetPosition(0, 5); },
       {{}, {}, {}, 0, 5, 0, 0, 0}},
      {"empty macro", [](QueueEntry& e) { e.SetMacro(""); }, {{}, "", {}, 0, 5, 0, 0, 0}},
      {"position cleared", [](QueueEntry& e) { e.SetPosition(0, 0); }, {{}, "", {}, 0, 0, 0, 0, 0}},
      {"comment and check",
       [](QueueEntry& e) { e.SetComment("c"), e.SetCheckStart(9); },
       {"c", "", {}, 0, 0, 0, 0, 9}},
      {"macro cleared", [](QueueEntry& e) { e.SetMacro({}); }, {"c", {}, {}, 0, 0, 0, 0, 9}},
      {"comment cleared", [](QueueEntry& e) { e.SetComment({}); }, {{}, {}, {}, 0, 0, 0, 0, 9}},
      {"check cleared", [](QueueEntry& e) { e.SetCheckStart(0); }, {{}, {}, {}, 0, 0, 0, 0, 0}},
      {"all set again",
       [](QueueEntry& e) {
         e.SetAtTime("t"), e.SetSize(80, 0), e.SetPosition(1, 2), e.SetComment("d"),
             e.SetMacro("m");
       },
       {"d", "m", "t", 1, 2, 80, 0, 0}},
      {"text between the others longer",
       [](QueueEntry& e) { e.SetAtTime("12/24/26 10:00"); },
       {"d", "m", "12/24/26 10:00", 1, 2, 80, 0, 0}},
      {"first text cleared",
       [](QueueEntry& e) { e.SetMacro({}); },
       {"d", {}, "12/24/26 10:00", 1, 2, 80, 0, 0}},
      {"last text emptied",
       [](QueueEntry& e) { e.SetComment(""); },
       {"", {}, "12/24/26 10:00", 1, 2, 80, 0, 0}},
  };
  QueueEntry e;
  for (const auto& s : steps) {
    s.apply(e);
    EXPECT_EQ(e.comment(), s.seen.comment) << s.step;
    EXPECT_EQ(e.macro(), s.seen.macro) << s.step;
    EXPECT_EQ(e.atTime(), s.seen.atTime) << s.step;
    EXPECT_EQ(std::tie(s.seen.posX, s.seen.posY, s.seen.sizeX, s.seen.sizeY, s.seen.checkStart),
              std::make_tuple(e.posX(), e.posY(), e.sizeX(), e.sizeY(), e.checkStart()))
        << s.step;
  }
}

}  // namespace
