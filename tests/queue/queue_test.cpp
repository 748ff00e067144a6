#include "queue/queue.h"

#include <gtest/gtest.h>

#include "ui/mainscreen.h"

namespace {

QueueEntry* Chain(int n) {
  QueueEntry* head = nullptr;
  QueueEntry** link = &head;
  for (int i = 0; i < n; ++i) {
    *link = new QueueEntry;
    link = &(*link)->next;
  }
  return head;
}

TEST(QueueList, FindAndRenumber) {
  ClearQueue(kClearBothLists);
  queueList.head = Chain(3);
  RenumberQueueList();
  EXPECT_EQ(queueList.count, 3);
  EXPECT_EQ(FindQueue(0), nullptr);
  EXPECT_EQ(FindQueue(4), nullptr);
  QueueEntry* second = FindQueue(2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->prev, queueList.head);
  // Remove entry 2 of 3: the rest is numbered 1 and 2.
  queueList.head->next = second->next;
  FreeQueue(second);
  RenumberQueueList();
  EXPECT_EQ(queueList.count, 2);
  EXPECT_EQ(FindQueue(2)->prev, queueList.head);
  EXPECT_EQ(FindQueue(3), nullptr);
  ClearQueue(kClearQueueList);
}

TEST(QueueList, ClearingTheAtListLeavesTheQueueList) {
  ClearQueue(kClearBothLists);
  queueList.head = Chain(2);
  RenumberQueueList();
  queueList.entryCount[1] = 2;
  AppendAtEntry(new QueueEntry);
  AppendAtEntry(new QueueEntry);
  EXPECT_EQ(atList.count, 2);
  EXPECT_EQ(atList.head->next->queueNo, 2);
  atList.entryCount[0] = 1;
  selectedNo = 2;
  ClearQueue(kClearAtList);
  EXPECT_EQ(atList.head, nullptr);
  EXPECT_EQ(atList.count, 0);
  EXPECT_EQ(atList.entryCount[0], 0);
  EXPECT_EQ(queueList.count, 2);
  EXPECT_EQ(queueList.entryCount[1], 2);
  EXPECT_EQ(selectedNo, 2);
  ClearQueue(kClearQueueList);
  EXPECT_EQ(selectedNo, 1);
  EXPECT_EQ(queueList.entryCount[1], 0);
}

TEST(QueueList, CountersOfUnknownTypesAreHarmless) {
  EntryList list;
  ++EntryCounter(list, 0);
  ++RunningCounter(list, 9);
  EXPECT_TRUE(NoneRunning(list));
  EXPECT_EQ(list.entryCount[0] + list.entryCount[1] + list.entryCount[2], 0);
}

}  // namespace
