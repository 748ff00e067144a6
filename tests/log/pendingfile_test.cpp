/*
 * Merges a pending file into its target and checks both files afterwards. Kind 1 appends the
 * pending lines to the log; kind 2 takes them as AT lines to remove. Success gives 0 and deletes
 * the pending file, while a merge that cannot be done gives 1 and leaves the pending lines for
 * another try.
 */
#include "log/pendingfile.h"

#include <gtest/gtest.h>

#include "atpipe/atfile.h"
#include "log/log.h"
#include "platform/files.h"
#include "tests/fixture.h"

namespace {

TEST(PendingFile, MergeAppendsAndDeletes) {
  InTempDir dir;
  std::string longLine(300, 'L');
  WriteFile("Tavrix.LOG", "old\r\n");
  // The last line ends in a bare LF and must arrive with CR LF; the long one must arrive in one
  // piece.
  WriteFile("PLogW.TVX", "a\r\n" + longLine + "\r\nb\n");
  EXPECT_EQ(MergePendingFile(1, "Tavrix.LOG", "PLogW.TVX"), 0);
  EXPECT_EQ(ReadFile("Tavrix.LOG"), "old\r\na\r\n" + longLine + "\r\nb\r\n");
  EXPECT_FALSE(FileExists("PLogW.TVX"));
  EXPECT_EQ(MergePendingFile(1, "Tavrix.LOG", "PLogW.TVX"), 1);
}

TEST(PendingFile, HeldTargetLeavesThePendingFile) {
  InTempDir dir;
  WriteFile("PLogW.TVX", "a\r\n");
  SharedFile holder;
  ASSERT_TRUE(holder.Open("Tavrix.LOG", OpenMode::Append));
  EXPECT_EQ(MergePendingFile(1, "Tavrix.LOG", "PLogW.TVX"), 1);
  EXPECT_EQ(ReadFile("PLogW.TVX"), "a\r\n");
}

TEST(PendingFile, AppendThatDoesNotFitLeavesBothFilesAsTheyWere) {
  InTempDir dir;
  WriteFile("Tavrix.LOG", "old\r\n");
  WriteFile("PLogW.TVX", "a line that does not fit\r\n");
  {
    // The log's 5 bytes and the 26 to append make 31, over the limit of 10.
    FileSizeLimit full(10);
    EXPECT_EQ(MergePendingFile(1, "Tavrix.LOG", "PLogW.TVX"), 1);
  }
  EXPECT_EQ(ReadFile("Tavrix.LOG"), "old\r\n");
  EXPECT_EQ(ReadFile("PLogW.TVX"), "a line that does not fit\r\n");
}

// One kill line removes each line equal to it: "@ 1 a" stands twice in the AT file and both go.
TEST(PendingFile, KillsRemovedInOneRewrite) {
  InTempDir dir;
  ResetAtFile();
  WriteFile("Tavrix.AT", "@ 1 a\r\n# keep\r\n@ 2 b\r\n@ 1 a\r\n@ 3 c\r\n");
  WriteFile("PATKill.TVX", "@ 1 a\r\n@ 3 c\r\n");
  EXPECT_EQ(MergePendingFile(2, "Tavrix.AT", "PATKill.TVX"), 0);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "# keep\r\n@ 2 b\r\n");
  EXPECT_FALSE(FileExists("PATKill.TVX"));
  EXPECT_EQ(PendingAtKills(), 0u);
}

TEST(PendingFile, FileInUse) {
  InTempDir dir;
  EXPECT_EQ(FileInUse("Tavrix.DAT"), 0);
  EXPECT_TRUE(FileExists("Tavrix.DAT"));  // created empty
  SharedFile holder;
  // Even an open for reading counts as in use.
  ASSERT_TRUE(holder.Open("Tavrix.DAT", OpenMode::Read));
  EXPECT_EQ(FileInUse("Tavrix.DAT"), 1);
}

}  // namespace
