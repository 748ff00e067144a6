#include "atpipe/atfile.h"

#include <gtest/gtest.h>

#include "atpipe/attime.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"
#include "tests/fixture.h"

namespace {

class AtFileTest : public testing::Test {
 protected:
  void SetUp() override {
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ResetAtFile();
    ClearQueue(kClearBothLists);
  }
  void TearDown() override {
    CritSec lock;
    ClearQueue(kClearBothLists);
    ResetLog();
  }
  InTempDir dir;
  FakeClock clock{2026, 12, 22, 8, 0};
};

TEST_F(AtFileTest, FlushWithNothingPendingTouchesNoFile) {
  EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 1);
  EXPECT_FALSE(FileExists("Tavrix.AT"));
}

TEST_F(AtFileTest, AddAndRemoveKeepOtherLines) {
  EXPECT_EQ(AR_ATLine(kAtAddLine, "@ 1 a"), 0);  // creates the file
  WriteFile("Tavrix.AT", ReadFile("Tavrix.AT") + "# remark\r\n\r\n@ 2 b\r\n@ 1 a\r\n");
  EXPECT_EQ(AR_ATLine(kAtRemoveLine, "@ 1 a"), 0);  // every equal line, duplicates included
  EXPECT_EQ(ReadFile("Tavrix.AT"), "# remark\r\n\r\n@ 2 b\r\n");
  EXPECT_FALSE(FileExists("Tavrix.NAT"));
  EXPECT_EQ(AR_ATLine(kAtRemoveLine, "@ 2 B"), 0);  // exact and case-sensitive
  EXPECT_EQ(ReadFile("Tavrix.AT"), "# remark\r\n\r\n@ 2 b\r\n");
}

TEST_F(AtFileTest, LinkedFileStaysALink) {
  std::filesystem::create_directory("dots");
  std::filesystem::create_symlink("dots/at", "Tavrix.AT");
  EXPECT_EQ(AR_ATLine(kAtAddLine, "@ 1 a"), 0);  // the first addition makes the linked file
  EXPECT_EQ(AR_ATLine(kAtAddLine, "@ 2 b"), 0);
  EXPECT_EQ(AR_ATLine(kAtRemoveLine, "@ 1 a"), 0);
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
    EXPECT_EQ(AR_ATLine(kAtAddLine, "@ new"), 0);
    EXPECT_EQ(AR_ATLine(kAtRemoveLine, "@ old"), 0);
    EXPECT_EQ(AR_ATLine(kAtRemoveLine, "@ new"), 0);
    EXPECT_EQ(PendingAtAdds(), 1u);
    EXPECT_EQ(PendingAtKills(), 2u);
    EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 0);
  }
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n");
  EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 1);  // additions first, then the removals
  EXPECT_EQ(ReadFile("Tavrix.AT"), "");
}

// An addition that cannot reach the held AT file is on the disk all the same before the call
// returns (the pipe's acceptance reply follows it), and reaches the AT file once.
TEST_F(AtFileTest, HeldFileAdditionIsOnTheDiskAtOnce) {
  WriteFile("Tavrix.AT", "@ old\r\n");
  {
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
    EXPECT_EQ(AR_ATLine(kAtAddLine, "@ new"), 0);
    EXPECT_EQ(ReadFile("PATAdd.TVX"), "@ new\r\n");  // what a start after a crash replays
    EXPECT_EQ(PendingAtAdds(), 1u);
    EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 0);  // still waiting: no reload may drop its entry
  }
  EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 1);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n@ new\r\n");
  EXPECT_FALSE(FileExists("PATAdd.TVX"));
  EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 1);
  EXPECT_EQ(AR_ATLine(kAtAddLine, "@ next"), 0);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n@ new\r\n@ next\r\n");
}

TEST_F(AtFileTest, FailedWritesKeepChangesPendingAndWriteEachLineOnce) {
  const std::string remark = "# " + std::string(20, 'r') + "\r\n";
  WriteFile("Tavrix.AT", "@ old\r\n" + remark);
  {
    FileSizeLimit full(12);  // neither an append nor a work file fits
    EXPECT_EQ(AR_ATLine(kAtAddLine, "@ new one"), 0);
    EXPECT_EQ(AR_ATLine(kAtAddLine, "@ new two"), 0);
    EXPECT_EQ(AR_ATLine(kAtRemoveLine, "@ old"), 0);
    EXPECT_EQ(PendingAtAdds(), 2u);
    EXPECT_EQ(PendingAtKills(), 1u);
    EXPECT_FALSE(FileExists("Tavrix.NAT"));
  }
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ old\r\n" + remark);
  EXPECT_EQ(AR_ATLine(kAtFlush, "Flush"), 1);
  EXPECT_EQ(ReadFile("Tavrix.AT"), remark + "@ new one\r\n@ new two\r\n");
}

// "Accepted" is said only of a line on the disk: with no room for the AT file nor for the
// pending file, the pipe's line is refused and nothing of it is left behind.
TEST_F(AtFileTest, PipeLineThatCannotBeSavedIsRefused) {
  CritSec lock;
  WriteFile("Tavrix.AT", "");
  std::string line = "@ 12/22/126 09:00 a b late.sh";
  {
    FileSizeLimit full(4);
    EXPECT_EQ(Process_ATLine(line, 0), 1);
  }
  EXPECT_EQ(scheduler.atList().count, 0);
  EXPECT_EQ(scheduler.atList().entryCount[OS2 - 1], 0);
  EXPECT_EQ(PendingAtAdds(), 0u);
  line = "@ 12/22/126 09:00 a b late.sh";
  EXPECT_EQ(Process_ATLine(line, 0), 0);  // room again: accepted, and in the file
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ 12/22/126 09:00 a b late.sh\r\n");
  EXPECT_NE(ReadFile("Tavrix.LOG").find("ERROR: AT Queue Entry Not Saved!"), std::string::npos);
}

// A run time the calendar does not have would wait in the file for ever: the pipe refuses it.
TEST_F(AtFileTest, PipeLineWithoutSuchADayIsRefused) {
  CritSec lock;
  struct {
    const char* when;
    int result;
  } cases[] = {
      {"02/30/127 10:00", 1}, {"02/29/127 10:00", 1}, {"13/01/127 10:00", 1},
      {"12/22/126 24:00", 1}, {"12/22/126 09:60", 1}, {"02/29/128 10:00", 0},
      {"12/31/126 23:59", 0},
  };
  WriteFile("Tavrix.AT", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    std::string line = std::string("@ ") + c.when + " a b job.sh";
    EXPECT_EQ(Process_ATLine(line, 0), c.result);
    EXPECT_EQ(ReadFile("Tavrix.AT").find(c.when) != std::string::npos, c.result == 0);
  }
  EXPECT_EQ(scheduler.atList().count, 2);
  EXPECT_EQ(scheduler.atList().entryCount[OS2 - 1], 2);
  std::string log = ReadFile("Tavrix.LOG");
  size_t refused = 0;
  for (size_t p = log.find("ERROR: AT Queue DATE/TIME Invalid!"); p != std::string::npos;
       p = log.find("ERROR: AT Queue DATE/TIME Invalid!", p + 1))
    ++refused;
  EXPECT_EQ(refused, 5u);
}

// Where the AT file is not a file, nothing waits on it and no accepted line is lost: it goes to
// the pending adds file, and what was found is logged once.
TEST_F(AtFileTest, AtFileThatIsNotAFileIsTakenAsMissing) {
  CritSec lock;
  std::filesystem::create_directory("Tavrix.AT");
  std::string first = "@ 12/22/126 09:00 a b one.sh", second = "@ 12/22/126 09:01 a b two.sh";
  std::string line = first;
  EXPECT_EQ(Process_ATLine(line, 0), 0);
  line = second;
  EXPECT_EQ(Process_ATLine(line, 0), 0);
  DatFile(kReadAtFile);  // the AT list stays as it was
  EXPECT_EQ(scheduler.atList().count, 2);
  EXPECT_EQ(ReadFile("PATAdd.TVX"), first + "\r\n" + second + "\r\n");
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_NE(log.find("ERROR: 'Tavrix.AT' is a folder, not a file!"), std::string::npos);
  EXPECT_EQ(log.find("not a file"), log.rfind("not a file"));
}

TEST_F(AtFileTest, TermWithTheFileHeldWritesThePendingFiles) {
  WriteFile("Tavrix.AT", "@ old\r\n");
  SharedFile holder;
  ASSERT_TRUE(holder.Open("Tavrix.AT", OpenMode::Read));
  AR_ATLine(kAtAddLine, "@ new");
  AR_ATLine(kAtRemoveLine, "@ old");
  EXPECT_EQ(AR_ATLine(kAtFlush, "TERM"), 1);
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
    AR_ATLine(kAtAddLine, "@ 12/22/126 09:00 a b first.sh");   // to the pending file at once, whole
    AR_ATLine(kAtAddLine, "@ 12/22/126 09:00 a b second.sh");  // waits in memory
    EXPECT_EQ(AR_ATLine(kAtFlush, "TERM"), 1);
  }
  EXPECT_EQ(ReadFile("PATAdd.TVX"), "@ 12/22/126 09:00 a b first.sh\r\n");
  LOG(kLogFile, "room again");
  EXPECT_NE(ReadFile("Tavrix.LOG").find("Can't Open 'PATAdd.TVX'"), std::string::npos);
}

// At 08:00: a line due less than a day ago is an entry that runs late; one due longer ago is
// reported with its program and taken out; a malformed one stays and says why.
TEST_F(AtFileTest, LoaderKeepsLateLinesAndRemovesOldOnes) {
  CritSec lock;
  WriteFile("Tavrix.AT",
            "# remark\r\n"
            "@ 12/21/126 07:59 a b OLD.EXE\r\n"
            "@ 12/22/126 09:00 a b NEW.EXE\r\n"
            "@ broken\r\n"
            "@ 12/21/126 08:01 a b LATE.EXE /Q  \r\n"
            "@ 13/01/126 07:00 a b MONTH.EXE\r\n"
            "@ 02/30/127 07:00 a b FEB.EXE\r\n"
            "@ 12/22/126 25:00 a b HOUR.EXE\r\n"
            "@ 12/xx/126 09:00 a b WORD.EXE\r\n"
            "@ 12/22/126 09:00 a b " +
                std::string(240, 'L') + "\r\n");
  DatFile(kReadAtFile);
  ASSERT_EQ(scheduler.atList().count, 2);
  EXPECT_EQ(scheduler.atList().head->program, "NEW.EXE");
  QueueEntry* late = scheduler.atList().head->next;
  EXPECT_EQ(late->program, "LATE.EXE");
  EXPECT_EQ(late->queueNo, 2);
  EXPECT_EQ(*late->atTime(),
            "12/21/126\xFA"
            "08:01");
  EXPECT_EQ(late->lineText, "@ 12/21/126 08:01 a b LATE.EXE /Q");
  EXPECT_EQ(late->options(), "/Q");
  std::string log = ReadFile("Tavrix.LOG");
  for (const char* line : {
           "ERROR: AT Line #2 DATE/TIME Invalid  OLD.EXE\r\n",
           "ERROR: AT Line #4  no run date and time\r\n",
           "ERROR: AT Line #6  no such date: '13/01/126'\r\n",
           "ERROR: AT Line #7  no such date: '02/30/127'\r\n",
           "ERROR: AT Line #8  no such time: '25:00'\r\n",
           "ERROR: AT Line #9  date or time not read: '12/xx/126 09:00'\r\n",
           "ERROR: AT Line #10  longer than 254 characters\r\n",
       })
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // The old line is gone; the malformed ones stay, to be reported again at the next read.
  std::string file = ReadFile("Tavrix.AT");
  EXPECT_EQ(file.find("OLD.EXE"), std::string::npos);
  EXPECT_NE(file.find("MONTH.EXE"), std::string::npos);
  // A hand-written line's trailing blanks do not keep it in the file once its job started.
  AR_ATLine(kAtRemoveLine, late->lineText);
  EXPECT_EQ(ReadFile("Tavrix.AT").find("LATE.EXE"), std::string::npos);
}

// The AT entries due before a minute that never started, oldest first, none older than a day.
TEST_F(AtFileTest, OverdueEntriesOldestFirst) {
  CritSec lock;
  WriteFile("Tavrix.AT",
            "@ 12/22/126 07:58 a b B.EXE\r\n@ 12/21/126 09:00 a b A.EXE\r\n"
            "@ 12/22/126 08:00 a b NOW.EXE\r\n@ 12/22/126 08:01 a b NEXT.EXE\r\n"
            "@ 12/22/126 7:59 a b ODD.EXE\r\n");
  DatFile(kReadAtFile);
  int64_t now = WallMinuteOf(DosGetDateTime());
  auto names = [](const std::vector<QueueEntry*>& list) {
    std::string out;
    for (QueueEntry* e : list)
      out += e->program + " ";
    return out;
  };
  EXPECT_EQ(names(OverdueAtEntries(now, now)), "A.EXE B.EXE ");
  EXPECT_EQ(names(OverdueAtEntries(now + 1, now)), "A.EXE B.EXE NOW.EXE ");
  EXPECT_EQ(names(OverdueAtEntries(now, now + 60)), "B.EXE ");  // A.EXE is a day old by then
  scheduler.atList().head->state = Ended;
  EXPECT_EQ(names(OverdueAtEntries(now, now)), "A.EXE ");
}

// A started job's line is claimed on the disk before its start: a kill before the line has left
// the AT file does not let the next start run it again; a job that did not start keeps its
// chance, and the claims go once the lines have left the AT file.
TEST_F(AtFileTest, ClaimedStartsDoNotRunAgainAfterAKill) {
  CritSec lock;
  WriteFile("Tavrix.AT", "@ 12/22/126 08:00 a b A.EXE\r\n@ 12/22/126 08:00 a b B.EXE\r\n");
  DatFile(kReadAtFile);
  std::vector<QueueEntry*> both = {scheduler.atList().head, scheduler.atList().head->next};
  ClaimAtStarts(both);
  scheduler.atList().head->state = Running;  // A started, B's start failed
  ReleaseFailedClaims(both);
  EXPECT_EQ(ReadFile("PATKill.TVX"), "@ 12/22/126 08:00 a b A.EXE\r\n");
  // Killed here: the next start reads the files afresh, then replays the pending kills.
  ResetAtFile();
  ClearQueue(kClearAtList);
  DatFile(kReadAtFile);
  ASSERT_EQ(scheduler.atList().count, 1);
  EXPECT_EQ(scheduler.atList().head->program, "B.EXE");
  MergePendingFile(2, kAtFile, kPendingAtKills);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "@ 12/22/126 08:00 a b B.EXE\r\n");
  // Without a kill the removal comes, and the claim goes with it.
  ClaimAtStarts({scheduler.atList().head});
  EXPECT_TRUE(FileExists("PATKill.TVX"));
  scheduler.atList().head->state = Running;
  AR_ATLine(kAtRemoveLine, scheduler.atList().head->lineText);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "");
  EXPECT_FALSE(FileExists("PATKill.TVX"));
}

// After a minute in which AT jobs ran, the list loses what ran and is numbered anew without a
// read of the file; a file changed outside is read again.
TEST_F(AtFileTest, ReloadReadsTheFileOnlyWhenChangedOutside) {
  CritSec lock;
  WriteFile("Tavrix.AT",
            "@ 12/22/126 09:00 a b A.EXE\r\n@ 12/22/126 09:00 a b B.EXE\r\n"
            "@ 12/22/126 09:00 a b C.EXE\r\n");
  DatFile(kReadAtFile);
  size_t loads = AtFileLoads();
  QueueEntry* a = scheduler.atList().head;
  AR_ATLine(kAtRemoveLine, a->lineText);  // started, as the launcher has it
  a->state = Running;
  ++RunningCounter(scheduler.atList(), a->sessionType);
  MarkAtEnded(*a, 0);
  DatFile(kReadAtFile);
  EXPECT_EQ(AtFileLoads(), loads);
  ASSERT_EQ(scheduler.atList().count, 2);
  EXPECT_EQ(scheduler.atList().head->program, "B.EXE");
  EXPECT_EQ(scheduler.atList().head->queueNo, 1);
  EXPECT_EQ(scheduler.atList().head->next->queueNo, 2);
  std::string line = "@ 12/22/126 09:00 a b D.EXE";
  ASSERT_EQ(Process_ATLine(line, 0), kAtAccepted);  // appended after the renumbered ones
  EXPECT_EQ(scheduler.atList().head->next->next->queueNo, 3);
  WriteFile("Tavrix.AT", ReadFile("Tavrix.AT") + "@ 12/22/126 09:00 a b E.EXE\r\n");
  DatFile(kReadAtFile);
  EXPECT_EQ(AtFileLoads(), loads + 1);
  EXPECT_EQ(scheduler.atList().count, 4);
}

// The 65536th AT line from the pipe is refused as the queue being full, and not kept.
TEST_F(AtFileTest, FullQueueIsToldAsFull) {
  CritSec lock;
  std::string lines;
  for (int i = 0; i < 65535; ++i)
    lines += "@ 12/22/126 09:00 a b A.EXE " + std::to_string(i) + "\r\n";
  WriteFile("Tavrix.AT", lines);
  DatFile(kReadAtFile);
  ASSERT_EQ(scheduler.atList().count, 65535);
  std::string line = "@ 12/22/126 09:00 a b ONE.EXE";
  EXPECT_EQ(Process_ATLine(line, 0), kAtFull);
  EXPECT_NE(ReadFile("Tavrix.LOG").find("ERROR: AT Queue Full!"), std::string::npos);
  EXPECT_EQ(ReadFile("Tavrix.AT"), lines);
}

TEST_F(AtFileTest, MinuteStamp) {
  DateTime t;
  t.year = 1994;
  t.month = 3;
  t.day = 5;
  t.hours = 14;
  t.minutes = 7;
  EXPECT_EQ(MinuteStamp(t),
            "03/05/94\xFA"
            "14:07");
  t.year = 2000;
  EXPECT_EQ(MinuteStamp(t),
            "03/05/100\xFA"
            "14:07");
}

}  // namespace
