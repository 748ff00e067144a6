#include "atpipe/atfile.h"

#include <gtest/gtest.h>

#include "log/log.h"
#include "platform/files.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "tests/fixture.h"

namespace {

class AtFileTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ResetAtFile();
    ClearQueue(0);
  }
  void TearDown() override {
    ClearQueue(0);
    ResetLog();
  }
  InTempDir dir;
  FakeClock clock{2026, 12, 22, 8, 0};
};

TEST_F(AtFileTest, FlushWithNothingPendingTouchesNoFile) {
  EXPECT_EQ(AR_ATLine(0, "Flush"), 1);
  EXPECT_FALSE(FileExists("Tavrix.AT"));
}

TEST_F(AtFileTest, AddAndRemoveKeepOtherLines) {
  EXPECT_EQ(AR_ATLine(1, "@ 1 a"), 0);  // creates the file
  WriteFile("Tavrix.AT", ReadFile("Tavrix.AT") + "# remark\r\n\r\n@ 2 b\r\n@ 1 a\r\n");
  EXPECT_EQ(AR_ATLine(2, "@ 1 a"), 0);  // every equal line, duplicates included
  EXPECT_EQ(ReadFile("Tavrix.AT"), "# remark\r\n\r\n@ 2 b\r\n");
  EXPECT_FALSE(FileExists("Tavrix.NAT"));
  EXPECT_EQ(AR_ATLine(2, "@ 2 B"), 0);  // exact and case-sensitive
  EXPECT_EQ(ReadFile("Tavrix.AT"), "# remark\r\n\r\n@ 2 b\r\n");
}

TEST_F(AtFileTest, LinkedFileStaysALink) {
  std::filesystem::create_directory("dots");
  std::filesystem::create_symlink("dots/at", "Tavrix.AT");
  EXPECT_EQ(AR_ATLine(1, "@ 1 a"), 0);  // the first addition makes the linked file
  EXPECT_EQ(AR_ATLine(1, "@ 2 b"), 0);
  EXPECT_EQ(AR_ATLine(2, "@ 1 a"), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("Tavrix.AT"));
  EXPECT_EQ(ReadFile("dots/at"), "@ 2 b\r\n");
  EXPECT_FALSE(FileExists("Tavrix.NAT"));
  EXPECT_FALSE(FileExists("dots/Tavrix.NAT"));
}

TEST_F(AtFileTest, HeldFileDefersChangesUntilTheNextFlush) {
  WriteFile("Tavrix.AT", "@ old\r\n");
  {
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
    EXPECT_EQ(AR_ATLine(1, "@ new"), 0);
    EXPECT_EQ(AR_ATLine(2, "@ old"), 0);
    EXPECT_EQ(AR_ATLine(2, "@ new"), 0);
    EXPECT_EQ(PendingAtAdds(), 1u);
    EXPECT_EQ(PendingAtKills(), 2u);
    EXPECT_EQ(AR_ATLine(0, "Flush"), 0);
  }
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n");
  EXPECT_EQ(AR_ATLine(0, "Flush"), 1);  // additions first, then the removals
  EXPECT_EQ(ReadFile("Tavrix.AT"), "");
}

// An addition that cannot reach the held AT file is on the disk all the same before the call
// returns (the pipe's acceptance reply follows it), and reaches the AT file once.
TEST_F(AtFileTest, HeldFileAdditionIsOnTheDiskAtOnce) {
  WriteFile("Tavrix.AT", "@ old\r\n");
  {
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
    EXPECT_EQ(AR_ATLine(1, "@ new"), 0);
    EXPECT_EQ(ReadFile("PATAdd.TVX"), "@ new\r\n");  // what a start after a crash replays
    EXPECT_EQ(PendingAtAdds(), 1u);
    EXPECT_EQ(AR_ATLine(0, "Flush"), 0);  // still waiting: no reload may drop its entry
  }
  EXPECT_EQ(AR_ATLine(0, "Flush"), 1);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n@ new\r\n");
  EXPECT_FALSE(FileExists("PATAdd.TVX"));
  EXPECT_EQ(AR_ATLine(0, "Flush"), 1);
  EXPECT_EQ(AR_ATLine(1, "@ next"), 0);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n@ new\r\n@ next\r\n");
}

TEST_F(AtFileTest, FailedWritesKeepChangesPendingAndWriteEachLineOnce) {
  const std::string remark = "# " + std::string(20, 'r') + "\r\n";
  WriteFile("Tavrix.AT", "@ old\r\n" + remark);
  {
    FileSizeLimit full(12);  // neither an append nor a work file fits
    EXPECT_EQ(AR_ATLine(1, "@ new one"), 0);
    EXPECT_EQ(AR_ATLine(1, "@ new two"), 0);
    EXPECT_EQ(AR_ATLine(2, "@ old"), 0);
    EXPECT_EQ(PendingAtAdds(), 2u);
    EXPECT_EQ(PendingAtKills(), 1u);
    EXPECT_FALSE(FileExists("Tavrix.NAT"));
  }
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n" + remark);
  EXPECT_EQ(AR_ATLine(0, "Flush"), 1);
  EXPECT_EQ(ReadFile("Tavrix.AT"), remark + "@ new one\r\n@ new two\r\n");
}

// "Accepted" is said only of a line on the disk: with no room for the AT file nor for the
// pending file, the pipe's line is refused and nothing of it is left behind.
TEST_F(AtFileTest, PipeLineThatCannotBeSavedIsRefused) {
  WriteFile("Tavrix.AT", "");
  std::string line = "@ 12/22/126 09:00 a b late.sh";
  {
    FileSizeLimit full(4);
    EXPECT_EQ(Process_ATLine(line, 0), 1);
  }
  EXPECT_EQ(atList.count, 0);
  EXPECT_EQ(atList.entryCount[OS2 - 1], 0);
  EXPECT_EQ(PendingAtAdds(), 0u);
  line = "@ 12/22/126 09:00 a b late.sh";
  EXPECT_EQ(Process_ATLine(line, 0), 0);  // room again: accepted, and in the file
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ 12/22/126 09:00 a b late.sh\r\n");
  EXPECT_NE(ReadFile("Tavrix.LOG").find("ERROR: AT Queue Entry Not Saved!"), std::string::npos);
}

TEST_F(AtFileTest, TermWithTheFileHeldWritesThePendingFiles) {
  WriteFile("Tavrix.AT", "@ old\r\n");
  SharedFile holder;
  ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
  AR_ATLine(1, "@ new");
  AR_ATLine(2, "@ old");
  EXPECT_EQ(AR_ATLine(0, "TERM"), 1);
  EXPECT_EQ(ReadFile("PATAdd.TVX"), "@ new\r\n");
  EXPECT_EQ(ReadFile("PATKill.TVX"), "@ old\r\n");
  EXPECT_EQ(PendingAtAdds() + PendingAtKills(), 0u);
}

TEST_F(AtFileTest, TermOnAFullDiskLeavesNoPartOfALineInThePendingFiles) {
  WriteFile("Tavrix.AT", "@ old\r\n");
  SharedFile holder;
  ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
  {
    FileSizeLimit full(40);  // the first line fits, the second does not
    AR_ATLine(1, "@ 12/22/126 09:00 a b first.sh");   // to the pending file at once, whole
    AR_ATLine(1, "@ 12/22/126 09:00 a b second.sh");  // waits in memory
    EXPECT_EQ(AR_ATLine(0, "TERM"), 1);
  }
  EXPECT_EQ(ReadFile("PATAdd.TVX"), "@ 12/22/126 09:00 a b first.sh\r\n");
  LOG(2, "room again");
  EXPECT_NE(ReadFile("Tavrix.LOG").find("Can't Open 'PATAdd.TVX'"), std::string::npos);
}

TEST_F(AtFileTest, LoaderReportsAndRemovesPassedLines) {
  WriteFile("Tavrix.AT",
            "# remark\r\n"
            "@ 12/22/126 07:59 a b OLD.EXE\r\n"
            "@ 12/22/126 09:00 a b NEW.EXE\r\n"
            "@ broken\r\n"
            "@ 12/22/126 07:00 a b OLD.EXE  \r\n");
  DatFile(2);
  ASSERT_NE(atList.head, nullptr);
  EXPECT_EQ(atList.head->program, "NEW.EXE");
  EXPECT_EQ(atList.head->queueNo, 1);
  EXPECT_EQ(atList.count, 1);
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_NE(log.find("ERROR: AT Line #2 DATE/TIME Invalid"), std::string::npos);
  EXPECT_NE(log.find("ERROR: AT Line #4\r\n"), std::string::npos);
  EXPECT_NE(log.find("ERROR: AT Line #5 DATE/TIME Invalid"), std::string::npos);
  // The passed line is gone; the malformed one and the one with trailing blanks stay.
  EXPECT_EQ(ReadFile("Tavrix.AT"),
            "# remark\r\n@ 12/22/126 09:00 a b NEW.EXE\r\n@ broken\r\n"
            "@ 12/22/126 07:00 a b OLD.EXE  \r\n");
}

TEST_F(AtFileTest, MinuteStamp) {
  DateTime t;
  t.year = 1994;
  t.month = 3;
  t.day = 5;
  t.hours = 14;
  t.minutes = 7;
  EXPECT_EQ(MinuteStamp(t), "03/05/94\xFA" "14:07");
  t.year = 2000;
  EXPECT_EQ(MinuteStamp(t), "03/05/100\xFA" "14:07");
}

}  // namespace
