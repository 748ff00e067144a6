#include "queue/datfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

class DatFileTest : public testing::Test {
 protected:
  void SetUp() override {
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ClearQueue(kClearBothLists);
    ResetDatFile();
  }
  void TearDown() override {
    CritSec lock;
    ClearQueue(kClearBothLists);
    ResetLog();
  }
  void Load(const std::string& content) {
    WriteFile("Tavrix.DAT", content);
    DatFile(kReadDataFile);
  }
  std::vector<std::string> Programs() TVX_REQUIRES(processLock) {
    std::vector<std::string> p;
    for (QueueEntry* e = scheduler.queueList().head; e; e = e->next)
      p.push_back(e->program);
    return p;
  }
  QueueEntry* NewEntry(const std::string& line, const char* comment = nullptr)
      TVX_REQUIRES(processLock) {
    std::string text = line;
    uint16_t status;
    QueueEntry* e = Process_Line(text, 0, kScheduleLine, status);
    if (comment)
      e->SetComment(comment);
    return e;
  }

  InTempDir dir;
};

TEST_F(DatFileTest, ReadsEntriesAndComments) {
  CritSec lock;
  Load(
      "# remark\r\n"
      "#$   first comment\r\n"
      "* * * * * /FG\r\n"  // rejected: the comment waits for the next entry
      "\r\n"
      "LOG: ignored\r\n"
      "log: ignored too\r\n"
      "* * * * * A.EXE\r\n"
      "#$ one\r\n"
      "#$ two\r\n"
      "0 8 * * 1-5 B.EXE /Q\n"
      "* * * * * C.EXE\r\n"
      "#$ dropped at the end\r\n");
  EXPECT_EQ(Programs(), (std::vector<std::string>{"A.EXE", "B.EXE", "C.EXE"}));
  QueueEntry* a = FindQueue(1);
  EXPECT_EQ(a->comment(), "first comment");
  EXPECT_EQ(FindQueue(2)->comment(), "two");
  EXPECT_FALSE(FindQueue(3)->comment());
  EXPECT_EQ(FindQueue(3)->prev, FindQueue(2));
  EXPECT_EQ(scheduler.queueList().count, 3);
  EXPECT_EQ(scheduler.queueList().entryCount[OS2 - 1], 3);
  EXPECT_EQ(recordedDataTime, FileModTime("Tavrix.DAT"));
  EXPECT_TRUE(scheduler.listRebuilt());
}

TEST_F(DatFileTest, EmptyCommentAndAtLines) {
  CritSec lock;
  Load("#$\r\n@ 12/22/126 08:00 a b X.EXE\r\n* * * * * A.EXE\r\n");
  EXPECT_EQ(FindQueue(1)->comment(), "");
  EXPECT_NE(ReadFile("Tavrix.LOG").find("AT Entry in DATAFile Skipped!"), std::string::npos);
  EXPECT_EQ(scheduler.queueList().count, 1);
}

// A line longer than 255 characters is one line: a remark to its end, a schedule line refused
// whole with its line number; its tail is never a line of its own.
TEST_F(DatFileTest, LongLinesAreOneLine) {
  CritSec lock;
  std::string tail = " * * * * * TAIL.EXE INJECTED";
  Load("\r\n# " + std::string(253, 'r') + tail + "\r\n#$ " + std::string(300, 'c') + tail +
       "\r\n* * * * * A.EXE " + std::string(600, 'x') +
       "\r\n70 * * * * B.EXE\r\n0 8 * * * C.EXE\r\n");
  EXPECT_EQ(Programs(), (std::vector<std::string>{"B.EXE", "C.EXE"}));
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_NE(log.find("NOTE: Line longer than 255 characters, skipped!  LN: 4"), std::string::npos);
  EXPECT_NE(log.find("NOTE: Bad MIN [ 70 ]  LN: 5"), std::string::npos);
  EXPECT_EQ(log.find("TAIL"), std::string::npos);
}

// Once a schedule has been read, a data file without entries is an empty schedule: noted once,
// and its entries are read when it has them again.
TEST_F(DatFileTest, EmptyScheduleAfterTheStartIsKept) {
  CritSec lock;
  Load("* * * * * A.EXE\r\n");
  for (const char* empty : {"", "# remarks only\r\n", "MAILTO=me\r\n"}) {
    Load(empty);
    EXPECT_EQ(scheduler.queueList().head, nullptr) << empty;
  }
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_EQ(log.find("NOTE: Schedule Empty"), log.rfind("NOTE: Schedule Empty"));
  EXPECT_NE(log.find("NOTE: Schedule Empty!  Waiting for Entries"), std::string::npos);
  Load("0 8 * * * B.EXE\r\n");
  EXPECT_EQ(Programs(), (std::vector<std::string>{"B.EXE"}));
}

TEST_F(DatFileTest, BadInputLoadsWithoutHarm) {
  CritSec lock;
  std::string garbage;
  for (int i = 0; i < 20000; ++i)
    garbage += static_cast<char>((i * 7919) % 256);
  std::string content = std::string(100000, 'z') + "\r\n" + garbage + "\r\n" +
                        std::string("* * * * * A.EXE\0 hidden\r\n", 25) + "* * * * * B.EXE\r\n";
  Load(content);
  auto programs = Programs();
  ASSERT_GE(programs.size(), 2u);
  EXPECT_EQ(programs.back(), "B.EXE");
  EXPECT_EQ(programs[programs.size() - 2], "A.EXE");
  EXPECT_EQ(FindQueue(static_cast<uint16_t>(scheduler.queueList().count - 1))->options(),
            " ");  // cut at NUL
}

// Crontab habits: tabs between words, indented remarks and comments, lines of blanks, @ words.
// They load as their words say, and a rewrite leaves every other line as it was written.
TEST_F(DatFileTest, CronSpelledLinesLoadAndSurviveRewrites) {
  CritSec lock;
  const std::string file =
      "\t# indented remark with five words and more\r\n"
      "  \t \r\n"
      "\t#$ tabbed comment\r\n"
      "*/15\t*\t*\t*\tmon-fri\tA.EXE\targ\r\n"
      "@daily B.EXE\r\n"
      "\t0 8 * jan,JUL 7 C.EXE\r\n";
  Load(file);
  EXPECT_EQ(Programs(), (std::vector<std::string>{"A.EXE", "B.EXE", "C.EXE"}));
  EXPECT_EQ(FindQueue(1)->comment(), "tabbed comment");
  EXPECT_EQ(FindQueue(1)->options(), "arg");
  EXPECT_EQ(ReadFile("Tavrix.LOG"), "");
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(2), nullptr), 0);
  EXPECT_EQ(ReadFile("Tavrix.DAT"),
            "\t# indented remark with five words and more\r\n  \t \r\n\t#$ tabbed comment\r\n"
            "*/15\t*\t*\t*\tmon-fri\tA.EXE\targ\r\n\t0 8 * jan,JUL 7 C.EXE\r\n");
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(1), nullptr), 0);  // its comment goes with it
  EXPECT_EQ(ReadFile("Tavrix.DAT"),
            "\t# indented remark with five words and more\r\n  \t \r\n\t0 8 * jan,JUL 7 C.EXE\r\n");
}

TEST_F(DatFileTest, NoEntriesEndsTheProgram) {
  WriteFile("Tavrix.DAT", "# only comments\r\n");
  EXPECT_EXIT(DatFile(kReadDataFile), testing::ExitedWithCode(248), "");
  EXPECT_NE(ReadFile("Tavrix.LOG").find("-> No Queue Records! <-"), std::string::npos);
}

TEST_F(DatFileTest, MissingFileEndsTheProgram) {
  EXPECT_EXIT(DatFile(kReadDataFile), testing::ExitedWithCode(252), "");
}

// At the start there is no schedule to keep: a folder or a FIFO ends it as a missing file does,
// saying what it found, and neither waits nor reads "no entries".
TEST_F(DatFileTest, DataFileThatIsNotAFileEndsTheStart) {
  ASSERT_EQ(mkfifo("Tavrix.DAT", 0600), 0);
  EXPECT_EXIT(DatFile(kReadDataFile), testing::ExitedWithCode(252), "");
  EXPECT_NE(ReadFile("Tavrix.LOG").find("ERROR: 'Tavrix.DAT' is a FIFO, not a file!"),
            std::string::npos);
  std::filesystem::remove("Tavrix.DAT");
  std::filesystem::create_directory("Tavrix.DAT");
  EXPECT_EXIT(DatFile(kReadDataFile), testing::ExitedWithCode(252), "");
  EXPECT_EQ(ReadFile("Tavrix.LOG").find("No Queue Records"), std::string::npos);
}

TEST_F(DatFileTest, CrOnlyLinesAreLines) {
  CritSec lock;
  Load("#$ first\r* * * * * A.EXE\r0 8 * * * B.EXE\r");
  EXPECT_EQ(Programs(), (std::vector<std::string>{"A.EXE", "B.EXE"}));
  EXPECT_EQ(FindQueue(1)->comment(), "first");
}

// Queue numbers end at 65535: the lines past the last entry are not read, with one note, so no
// two entries share a number.
TEST_F(DatFileTest, EntriesBeyondTheLastNumberAreNotRead) {
  CritSec lock;
  std::string dat;
  for (int i = 1; i <= 65537; ++i)
    dat += "0 0 1 1 * A.EXE " + std::to_string(i) + "\n";
  Load(dat);
  EXPECT_EQ(scheduler.queueList().count, 65535);
  EXPECT_EQ(FindQueue(65535)->lineText, "0 0 1 1 * A.EXE 65535");
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_NE(log.find("NOTE: Too many entries, rest ignored  LN: 65536"), std::string::npos);
  EXPECT_EQ(log.find("LN: 65537"), std::string::npos);
}

const char kFile[] =
    "# head\n"
    "#$ c1\n"
    "* * * * * A.EXE\n"
    "# between\n"
    "* * * * * B.EXE arg   \n"
    "#$ c1 inside other text\n"
    "#$ c3\n"
    "* * * * * C.EXE\n"
    "# tail "
    "\x01\x02"
    "\n";

TEST_F(DatFileTest, RewriteAddInFrontOfTheSelectedEntry) {
  CritSec lock;
  Load(kFile);
  scheduler.Select(1);  // A.EXE has a comment line: the new lines go in front of it
  QueueEntry* n = NewEntry("1 2 3 4 5 N.EXE", "new");
  ASSERT_EQ(DatRewrite(kRewriteAdd, n, nullptr), 0);
  EXPECT_EQ(ReadFile("Tavrix.DAT"),
            "# head\r\n#$ new\r\n1 2 3 4 5 N.EXE\r\n#$ c1\r\n* * * * * A.EXE\r\n# between\r\n"
            "* * * * * B.EXE arg   \r\n#$ c1 inside other text\r\n#$ c3\r\n* * * * * C.EXE\r\n"
            "# tail \x01\x02\r\n");
  EXPECT_EQ(recordedDataTime, FileModTime("Tavrix.DAT"));
  EXPECT_FALSE(FileExists("Tavrix.NDA"));
  scheduler.Select(2);  // B.EXE has none: in front of its line
  QueueEntry* m = NewEntry("* * * * * M.EXE");
  ASSERT_EQ(DatRewrite(kRewriteAdd, m, nullptr), 0);
  EXPECT_NE(ReadFile("Tavrix.DAT").find("# between\r\n* * * * * M.EXE\r\n* * * * * B.EXE"),
            std::string::npos);
  FreeQueue(n);
  FreeQueue(m);
}

TEST_F(DatFileTest, RewriteDeleteTakesOnlyTheEntrysLines) {
  CritSec lock;
  Load(kFile);
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(1), nullptr), 0);
  EXPECT_EQ(ReadFile("Tavrix.DAT"),
            "# head\r\n# between\r\n* * * * * B.EXE arg   \r\n#$ c1 inside other text\r\n"
            "#$ c3\r\n* * * * * C.EXE\r\n# tail \x01\x02\r\n");
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(2), nullptr), 0);  // trailing blanks ignored
  EXPECT_EQ(ReadFile("Tavrix.DAT").find("B.EXE"), std::string::npos);
}

TEST_F(DatFileTest, RewriteModify) {
  CritSec lock;
  Load(kFile);
  QueueEntry* n = NewEntry("0 0 * * * C2.EXE", "c3 new");
  ASSERT_EQ(DatRewrite(kRewriteModify, FindQueue(3), n), 0);
  EXPECT_NE(ReadFile("Tavrix.DAT")
                .find("#$ c1 inside other text\r\n#$ c3 new\r\n0 0 * * * C2.EXE\r\n# tail"),
            std::string::npos);
  // A comment added to an entry that had none is written in front of its line.
  QueueEntry* b = NewEntry("* * * * * B.EXE", "b now");
  ASSERT_EQ(DatRewrite(kRewriteModify, FindQueue(2), b), 0);
  EXPECT_NE(ReadFile("Tavrix.DAT").find("# between\r\n#$ b now\r\n* * * * * B.EXE\r\n"),
            std::string::npos);
  FreeQueue(n);
  FreeQueue(b);
}

TEST_F(DatFileTest, RewriteKeepsLongLinesWhole) {
  CritSec lock;
  std::string longRemark = "# " + std::string(700, 'r');
  Load(longRemark + "\r\n* * * * * A.EXE\r\n* * * * * B.EXE\r\n");
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(2), nullptr), 0);
  EXPECT_EQ(ReadFile("Tavrix.DAT"), longRemark + "\r\n* * * * * A.EXE\r\n");
}

TEST_F(DatFileTest, RewriteFailures) {
  CritSec lock;
  Load(kFile);
  QueueEntry gone;
  gone.lineText = "* * * * * NOT.THERE";
  EXPECT_EQ(DatRewrite(kRewriteDelete, &gone, nullptr), 1);  // changed outside: not done
  EXPECT_FALSE(FileExists("Tavrix.NDA"));
  SharedFile holder;
  ASSERT_TRUE(holder.Open("Tavrix.DAT", OpenMode::Read));
  std::string before = ReadFile("Tavrix.DAT");
  EXPECT_EQ(DatRewrite(kRewriteDelete, FindQueue(1), nullptr), 1);
  holder.Close();
  EXPECT_EQ(ReadFile("Tavrix.DAT"), before);
}

TEST_F(DatFileTest, RewriteThatCannotBeWrittenWholeChangesNothing) {
  CritSec lock;
  Load(kFile);
  std::string before = ReadFile("Tavrix.DAT");
  QueueEntry* n = NewEntry("0 0 * * * NEW.EXE", "a comment");
  {
    FileSizeLimit full(before.size() / 2);
    EXPECT_EQ(DatRewrite(kRewriteAdd, n, nullptr), 1);
  }
  EXPECT_EQ(ReadFile("Tavrix.DAT"), before);
  EXPECT_FALSE(FileExists("Tavrix.NDA"));
  LOG(kLogFile, "room again");  // what the full disk held back
  EXPECT_NE(ReadFile("Tavrix.LOG").find("ERROR: Can't write 'Tavrix.NDA'"), std::string::npos);
  FreeQueue(n);
}

// A schedule kept in a dotfiles folder through a link: every rewrite changes the linked file,
// with its work file beside it, and leaves the link in place.
TEST_F(DatFileTest, RewriteThroughALinkKeepsTheLink) {
  CritSec lock;
  std::filesystem::create_directory("dots");
  WriteFile("dots/schedule", kFile);
  std::filesystem::create_symlink("dots/schedule", "Tavrix.DAT");
  DatFile(kReadDataFile);
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(1), nullptr), 0);
  EXPECT_TRUE(std::filesystem::is_symlink("Tavrix.DAT"));
  EXPECT_EQ(ReadFile("dots/schedule").find("A.EXE"), std::string::npos);
  EXPECT_EQ(recordedDataTime, FileModTime("Tavrix.DAT"));
  std::string after = ReadFile("dots/schedule");
  QueueEntry* n = NewEntry("0 0 * * * NEW.EXE");
  {
    FileSizeLimit full(after.size() / 2);
    EXPECT_EQ(DatRewrite(kRewriteAdd, n, nullptr), 1);
  }
  EXPECT_TRUE(std::filesystem::is_symlink("Tavrix.DAT"));
  EXPECT_EQ(ReadFile("dots/schedule"), after);
  EXPECT_FALSE(FileExists("Tavrix.NDA"));
  EXPECT_FALSE(FileExists("dots/Tavrix.NDA"));
  FreeQueue(n);
}

TEST_F(DatFileTest, RewriteKeepsTheFilesPermissions) {
  CritSec lock;
  Load(kFile);
  std::filesystem::permissions(
      "Tavrix.DAT", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_EQ(DatRewrite(kRewriteDelete, FindQueue(1), nullptr), 0);
  EXPECT_EQ(std::filesystem::status("Tavrix.DAT").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
