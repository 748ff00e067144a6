#include "log/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/state.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "tests/fixture.h"

namespace {

class LogTest : public testing::Test {
 protected:
  // Runs after the members below are built, so the directory and the clock are in place before the
  // log is reset. The log's state is global and outlives a test, hence the reset on both sides.
  void SetUp() override {
    ScreenReset();
    ResetLog();
  }
  void TearDown() override { ResetLog(); }
  InTempDir dir;
  FakeClock clock{2026, 12, 22, 9, 5};
};

// The area has seven rows, 5 to 11: after eight messages the first is gone and message 2 stands at
// the top. A row is 46 columns, here 15 of text and 31 blanks.
TEST_F(LogTest, MessageAreaScrollsUpWithNewestOnRow11) {
  colorScheme.logBright = 9;
  for (int i = 1; i <= 8; ++i)
    LOG(kLogScreen, "message %d", i);
  EXPECT_EQ(ScreenRowText(11, 33, 78), "09:05 message 8" + std::string(31, ' '));
  EXPECT_EQ(ScreenRowText(5, 33, 48), "09:05 message 2 ");
  // The low four bits of the attribute hold the foreground, which must be the scheme's logBright.
  EXPECT_EQ(ScreenCell(11, 33).attr & 0x0F, 9);
  EXPECT_EQ(ScreenCell(11, 32).ch, ' ');  // nothing outside columns 33 to 78
  EXPECT_EQ(ScreenCell(11, 79).ch, ' ');
}

// Six columns of time and 40 of text fill the 46 columns. The file's year is counted from 1900, so
// 2026 reads 126.
TEST_F(LogTest, ScreenShowsFortyCharactersAndTheFileAll) {
  LOG(kLogSetFileName, "Tavrix.LOG");
  std::string text(100, 'm');
  LOG(kLogBoth, "%s", text.c_str());
  EXPECT_EQ(ScreenRowText(11, 33, 78), "09:05 " + std::string(40, 'm'));
  EXPECT_EQ(ReadFile("Tavrix.LOG"), "12/22/126 09:05 " + text + "\r\n");
}

// A file line logged before a name is set is dropped, not held: it does not turn up once the file
// exists. A file-only line does not scroll the screen either, so the first message has moved up
// just one row by the end.
TEST_F(LogTest, KindsAndLoggingOff) {
  LOG(kLogBoth, "only on screen");
  LOG(kLogFile, "nowhere");
  EXPECT_FALSE(FileExists("Tavrix.LOG"));
  EXPECT_NE(ScreenRowText(11).find("only on screen"), std::string::npos);
  LOG(kLogSetFileName, "Tavrix.LOG");
  LOG(kLogFile, "file only");
  LOG(kLogScreen, "screen only");
  EXPECT_EQ(ReadFile("Tavrix.LOG"), "12/22/126 09:05 file only\r\n");
  EXPECT_NE(ScreenRowText(10).find("only on screen"), std::string::npos);
  EXPECT_NE(ScreenRowText(11).find("screen only"), std::string::npos);
}

// The year is the count since 1900, not its last two digits: 1999 gives 99 and 2000 gives 100.
TEST_F(LogTest, FileLineYears) {
  DateTime a{23, 59, 0, 0, 31, 12, 1999, 5};
  DateTime b{0, 0, 0, 0, 1, 1, 2000, 6};
  EXPECT_EQ(LogFileLine(a, "x"), "12/31/99 23:59 x");
  EXPECT_EQ(LogFileLine(b, "x"), "01/01/100 00:00 x");
}

// The stamp is taken when LOG is called, not when the line is written: the lines keep 09:05, 09:06
// and 09:07 though one call writes all three. That call comes after the holder's scope has closed
// the file.
TEST_F(LogTest, HeldLinesKeepTheirTimeAndOrder) {
  LOG(kLogSetFileName, "Tavrix.LOG");
  {
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.LOG", OpenMode::Append));
    EXPECT_EQ(LOG(kLogBoth, "first"), 1);
    clock.Advance(std::chrono::minutes(1));
    EXPECT_EQ(LOG(kLogFile, "second"), 1);
    EXPECT_EQ(PendingLogLines(), 2u);
  }
  clock.Advance(std::chrono::minutes(1));
  EXPECT_EQ(LOG(kLogFile, "third"), 0);
  EXPECT_EQ(ReadFile("Tavrix.LOG"),
            "12/22/126 09:05 first\r\n12/22/126 09:06 second\r\n12/22/126 09:07 third\r\n");
  EXPECT_EQ(PendingLogLines(), 0u);
}

// A log file that is a FIFO would hold every thread that logs: its lines wait in memory, the
// screen says once what was found, and they go out in order once it is a file again.
TEST_F(LogTest, LogThatIsNotAFileHoldsItsLines) {
  ASSERT_EQ(mkfifo("Tavrix.LOG", 0600), 0);
  LOG(kLogSetFileName, "Tavrix.LOG");
  EXPECT_EQ(LOG(kLogBoth, "first"), 1);
  EXPECT_EQ(LOG(kLogFile, "second"), 1);
  EXPECT_EQ(PendingLogLines(), 2u);
  int told = 0;
  // Searches the whole area, since later lines may scroll the notice up; two held lines must still
  // give one notice.
  for (int row = 5; row <= 11; ++row)
    told += ScreenRowText(row, 33, 78).find("'Tavrix.LOG' is a FIFO") != std::string::npos;
  EXPECT_EQ(told, 1);
  std::filesystem::remove("Tavrix.LOG");
  EXPECT_EQ(LOG(kLogFile, "third"), 0);
  EXPECT_EQ(ReadFile("Tavrix.LOG"),
            "12/22/126 09:05 first\r\n12/22/126 09:05 second\r\n12/22/126 09:05 third\r\n");
}

// The newline inside the message becomes a CR LF of its own, followed by the one that ends each
// line.
TEST_F(LogTest, ShutdownLineEndsWithAnEmptyLine) {
  LOG(kLogSetFileName, "Tavrix.LOG");
  LOG(kLogBoth, "Tavrix/2 OFFLINE - System ShutDown ...\n");
  EXPECT_EQ(ReadFile("Tavrix.LOG"),
            "12/22/126 09:05 Tavrix/2 OFFLINE - System ShutDown ...\r\n\r\n");
}

// Headless, the journal gets each file line as it is logged: with logging off, and while the
// log file is held (the file gets it later, the journal at once); never the screen-only kind.
TEST_F(LogTest, MirrorToStandardErrorTakesFileLinesAsTheyAreLogged) {
  LogMirrorToStandardError(true);
  testing::internal::CaptureStderr();
  LOG(kLogBoth, "logging off");
  LOG(kLogScreen, "screen only");
  LOG(kLogSetFileName, "Tavrix.LOG");
  {
    SharedFile holder;
    ASSERT_TRUE(holder.Open("Tavrix.LOG", OpenMode::Append));
    LOG(kLogFile, "held");
    // Read while the holder still has the file, which proves that the mirror does not wait for it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "12/22/126 09:05 logging off\n12/22/126 09:05 held\n");
  }
  testing::internal::CaptureStderr();
  LOG(kLogBoth, "Tavrix/2 OFFLINE - System ShutDown ...\n");
  LogMirrorToStandardError(false);
  LOG(kLogBoth, "not mirrored");
  // The held line reaches the file with this call but is not mirrored twice, and the message's own
  // newline adds no empty line here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "12/22/126 09:05 Tavrix/2 OFFLINE - System ShutDown ...\n");
  EXPECT_EQ(ReadFile("Tavrix.LOG"),
            "12/22/126 09:05 held\r\n12/22/126 09:05 Tavrix/2 OFFLINE - System ShutDown ...\r\n\r\n"
            "12/22/126 09:05 not mirrored\r\n");
}

// The copy on standard error is UTF-8 for a journal; the file keeps its bytes.
TEST_F(LogTest, MirrorIsUtf8) {
  LOG(kLogSetFileName, "Tavrix.LOG");
  LogMirrorToStandardError(true);
  testing::internal::CaptureStderr();
  LOG(kLogFile,
      "\xFE nightly \x8E pr\xC3\xBC"
      "fung");
  LogMirrorToStandardError(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "12/22/126 09:05 \u25A0 nightly \u00C4 pr\u00FC"
            "fung\n");
  EXPECT_EQ(ReadFile("Tavrix.LOG"),
            "12/22/126 09:05 \xFE nightly \x8E pr\xC3\xBC"
            "fung\r\n");
}

namespace {
// A second level of a hold the caller has: the levels are counted at run time, which the
// analysis does not follow.
void LogUnderASecondLevel(const char* text)
    TVX_REQUIRES(processLock) TVX_NO_THREAD_SAFETY_ANALYSIS {
  CritSec inner;
  LOG(kLogFile, "%s", text);
}
}  // namespace

// Under one hold of the process lock (a minute's starts, a batch of ends) the mirrored lines
// wait, in order, and go out when the last level is let go, or for a wait.
TEST_F(LogTest, MirroredLinesOfOneHoldGoOutWhenItIsLetGo) {
  LogMirrorToStandardError(true);
  testing::internal::CaptureStderr();
  {
    CritSec outer;
    LOG(kLogBoth, "first");
    LogUnderASecondLevel("second");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    { WaitOutsideLock waiting; }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "12/22/126 09:05 first\n12/22/126 09:05 second\n");
    testing::internal::CaptureStderr();
    LOG(kLogBoth, "third");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "12/22/126 09:05 third\n");
  LogMirrorToStandardError(false);
}

// The shutdown line cannot wait for a later call, so the log moves to PLogW.TVX and takes the held
// line along, ahead of it. Tavrix.LOG stays as the holder created it, empty.
TEST_F(LogTest, ShutdownWithTheLogHeldGoesToThePendingLogFile) {
  LOG(kLogSetFileName, "Tavrix.LOG");
  SharedFile holder;
  ASSERT_TRUE(holder.Open("Tavrix.LOG", OpenMode::Append));
  LOG(kLogBoth, "held");
  LOG(kLogBoth, "Tavrix/2 OFFLINE - System ShutDown ...\n");
  EXPECT_EQ(LogFileName(), "PLogW.TVX");
  EXPECT_EQ(
      ReadFile("PLogW.TVX"),
      "12/22/126 09:05 held\r\n12/22/126 09:05 Tavrix/2 OFFLINE - System ShutDown ...\r\n\r\n");
  holder.Close();
  EXPECT_EQ(ReadFile("Tavrix.LOG"), "");
}

// The cut counts characters, not bytes: of 45 two-byte letters the screen shows 40, which are 80
// bytes, while the file gets all 90.
TEST_F(LogTest, UserDataInTheMessageAreaShowsItsCharacters) {
  LOG(kLogSetFileName, "Tavrix.LOG");
  std::string many;
  for (int i = 0; i < 45; ++i)
    many += "\xC3\xA9";  // é, two bytes each
  LOG(kLogBoth, "Launching #%03d %s", 1, "\xC3\xA9t\xC3\xA9.sh");
  EXPECT_EQ(ScreenRowGlyphs(11, 33, 78), "09:05 Launching #001 été.sh" + std::string(19, ' '));
  LOG(kLogBoth, "%s", many.c_str());
  std::string forty;
  for (int i = 0; i < 40; ++i)
    forty += "é";
  EXPECT_EQ(ScreenRowGlyphs(11, 33, 78), "09:05 " + forty);  // forty columns, no byte cut off
  EXPECT_EQ(ReadFile("Tavrix.LOG"),
            "12/22/126 09:05 Launching #001 \xC3\xA9t\xC3\xA9.sh\r\n"
            "12/22/126 09:05 " +
                many + "\r\n");
}

TEST_F(LogTest, LinesThatDoNotFitWaitWholeAndGoOutOnceInOrder) {
  LOG(kLogSetFileName, "Tavrix.LOG");
  LOG(kLogFile, "first");
  const std::string first = "12/22/126 09:05 first\r\n";
  {
    // The first line takes 23 bytes, so the limit is 43. The second needs 46 and the third 23, so
    // neither fits in the 20 left, and no part of them may stay in the file.
    FileSizeLimit full(first.size() + 20);  // room for part of a line only
    EXPECT_EQ(LOG(kLogBoth, "second, longer than the room"), 1);
    EXPECT_EQ(LOG(kLogFile, "third"), 1);
    EXPECT_EQ(ScreenRowText(11, 33, 78).substr(0, 37), "09:05 ERROR: Can't write 'Tavrix.LOG'");
    EXPECT_EQ(LOG(kLogBoth, "fourth"), 1);  // the fault is told once, not per line
    // The fourth message pushed the error up by one row; a second error would have taken row 11
    // and left the message here.
    EXPECT_EQ(ScreenRowText(10, 33, 78).substr(0, 37), "09:05 ERROR: Can't write 'Tavrix.LOG'");
    EXPECT_EQ(ReadFile("Tavrix.LOG"), first);
    EXPECT_EQ(PendingLogLines(), 3u);
  }
  EXPECT_EQ(LOG(kLogFile, "fifth"), 0);
  EXPECT_EQ(ReadFile("Tavrix.LOG"), first + "12/22/126 09:05 second, longer than the room\r\n" +
                                        "12/22/126 09:05 third\r\n12/22/126 09:05 fourth\r\n" +
                                        "12/22/126 09:05 fifth\r\n");
  EXPECT_EQ(PendingLogLines(), 0u);
}

TEST_F(LogTest, ShutdownThatDoesNotFitTheLogGoesToThePendingLogFile) {
  const std::string old(200, 'o');
  WriteFile("Tavrix.LOG", old);
  LOG(kLogSetFileName, "Tavrix.LOG");
  {
    // Ten bytes are left in the log, too few for the 22 of the held line. The pending file starts
    // empty and needs 80 bytes, well within the same limit of 210.
    FileSizeLimit full(old.size() + 10);
    LOG(kLogFile, "held");
    LOG(kLogBoth, "Tavrix/2 OFFLINE - System ShutDown ...\n");
  }
  EXPECT_EQ(ReadFile("Tavrix.LOG"), old);
  EXPECT_EQ(ReadFile("PLogW.TVX"),
            "12/22/126 09:05 held\r\n"
            "12/22/126 09:05 Tavrix/2 OFFLINE - System ShutDown ...\r\n\r\n");
}

}  // namespace
