#include "ui/logview.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/files.h"
#include "platform/popup.h"
#include "queue/schedulerstate.h"
#include "tests/ui/uitest.h"
#include "ui/keyloop.h"

namespace {

class LogViewTest : public UiTest {
 protected:
  // A log of n lines "01/02/126 03:04 line K" with a 0xFE byte in every fifth.
  void WriteLog(int n) {
    std::string text;
    for (int k = 1; k <= n; ++k)
      text += "01/02/126 03:04 " + std::string(k % 5 == 0 ? "\xFE " : "") + "line " +
              std::to_string(k) + "\r\n";
    WriteFile("Tavrix.LOG", text);
  }
  LogView Opened() {
    LogView v;
    RefreshLogView(v);
    MoveLogView(v, 79);  // End: where the view opens
    return v;
  }
};

TEST_F(LogViewTest, FirstPageIsTheEndOfTheLogWithItsBytesAsGlyphs) {
  WriteLog(30);
  LogView v = Opened();
  PaintLogView(v);
  EXPECT_EQ(ScreenRowText(1, 1, 41), " Tavrix.LOG   lines 8-30 of 30   followin");
  EXPECT_EQ(ScreenRowText(2, 1, 24), "01/02/126 03:04 line 8  ");
  EXPECT_EQ(ScreenRowText(4, 1, 25), "01/02/126 03:04 \xFE line 10");
  EXPECT_EQ(ScreenRowText(24, 1, 25), "01/02/126 03:04 \xFE line 30");
  EXPECT_EQ(ScreenCell(4, 17).ch, 0xFE);
  EXPECT_EQ(ScreenRowText(25, 1, 8), " Up Down");
  MoveLogView(v, 73);  // PgUp
  MoveLogView(v, 72);  // Up, at the top already
  EXPECT_EQ(v.top, 0);
  PaintLogView(v);
  EXPECT_EQ(ScreenRowText(2, 17, 22), "line 1");
  EXPECT_EQ(ScreenRowText(1, 1, 32), " Tavrix.LOG   lines 1-23 of 30  ");  // not following
}

// A program's UTF-8 name in a log line: its characters, as the main screen shows them, while
// the log's own code page 437 bytes stay glyphs; a wide character is never cut at column 80.
TEST_F(LogViewTest, UserTextInUtf8TakesItsCells) {
  WriteFile("Tavrix.LOG",
            "01/02/126 03:04 \xFE Launching #001 Pr\xC3\xBC"
            "fung.sh \x81\r\n" +
                std::string(79, 'x') + "\xE6\x97\xA5\r\n" + std::string(78, 'y') +
                "\xE6\x97\xA5z\r\n");
  LogView v = Opened();
  PaintLogView(v);
  EXPECT_EQ(ScreenCell(2, 17).ch, 0xFE);
  EXPECT_EQ(ScreenCell(2, 36).ch, 0x81);  // the code page's own byte for it
  EXPECT_EQ(ScreenCell(2, 37).ch, 'f');   // one cell for the character, not two glyphs
  EXPECT_EQ(ScreenRowGlyphs(2, 19, 45),
            "Launching #001 Pr\u00FC"
            "fung.sh \u00FC");  // a lone byte: glyph
  EXPECT_EQ(ScreenCell(3, 80).ch, ' ');
  EXPECT_EQ(ScreenCell(3, 80).cp, 0u);
  EXPECT_EQ(ScreenCell(4, 79).cp, U'\u65E5');
  EXPECT_EQ(ScreenRowGlyphs(4, 77, 80), "yy\u65E5");
}

TEST_F(LogViewTest, SearchesForwardAndFindsTheNextMatch) {
  WriteLog(60);
  LogView v;
  RefreshLogView(v);
  MoveLogView(v, 71);   // Home
  v.search = "LINE 4";  // letters in either case
  ASSERT_TRUE(FindInLogView(v, false));
  EXPECT_EQ(v.match, 3);
  EXPECT_EQ(v.top, 3);
  ASSERT_TRUE(FindInLogView(v, true));
  EXPECT_EQ(v.match, 39);  // "line 40"
  ASSERT_TRUE(FindInLogView(v, true));
  EXPECT_EQ(v.match, 40);
  EXPECT_EQ(v.top, 37);  // the last page: the match stays on it
  PaintLogView(v);
  EXPECT_EQ(ScreenCell(2 + 40 - 37, 1).attr, 0x70);  // the match stands out
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(FindInLogView(v, true));  // 42 to 49
  EXPECT_FALSE(FindInLogView(v, true));
  EXPECT_EQ(v.message, "Not found: LINE 4");
  EXPECT_EQ(v.match, 48);  // kept for the next search
}

TEST_F(LogViewTest, FollowsNewLinesOnlyWhileAtTheEnd) {
  WriteLog(30);
  LogView v = Opened();
  LOG(kLogBoth, "a new line");
  RefreshLogView(v);
  EXPECT_EQ(v.top, 8);
  PaintLogView(v);
  EXPECT_NE(ScreenRowText(24).find(" a new line"), std::string::npos);
  MoveLogView(v, 72);  // Up: no longer at the end
  LOG(kLogBoth, "another");
  RefreshLogView(v);
  EXPECT_EQ(v.top, 7);
  EXPECT_EQ(LogLineCount(v), 32);
  WriteLog(3);  // replaced by a shorter file: read afresh
  RefreshLogView(v);
  EXPECT_EQ(LogLineCount(v), 3);
  EXPECT_EQ(LogLineText(v, 0), "01/02/126 03:04 line 1");
  EXPECT_EQ(v.top, 0);
}

TEST_F(LogViewTest, HeldLinesFollowMarkedAsNotYetWritten) {
  WriteLog(3);
  WriteFile("PLogW.TVX", "12/31/125 23:59 from the last run\r\n");
  LogView v;
  {
    SharedFile holder;  // another program has the log open
    ASSERT_TRUE(holder.Open("Tavrix.LOG", OpenMode::Read));
    LOG(kLogBoth, "held back");
    RefreshLogView(v);
  }
  ASSERT_EQ(LogLineCount(v), 5);
  EXPECT_EQ(LogLineText(v, 2), "01/02/126 03:04 line 3");
  EXPECT_EQ(LogLineText(v, 3), "(not yet written) 12/31/125 23:59 from the last run");
  EXPECT_NE(LogLineText(v, 4).find("(not yet written) "), std::string::npos);
  EXPECT_NE(LogLineText(v, 4).find(" held back"), std::string::npos);
  LOG(kLogBoth, "through");  // the held line goes out ahead of this one
  RefreshLogView(v);
  EXPECT_EQ(LogLineCount(v), 6);
  EXPECT_NE(LogLineText(v, 3).find(" held back"), std::string::npos);
  EXPECT_EQ(LogLineText(v, 3).find("(not yet"), std::string::npos);
}

TEST_F(LogViewTest, WithoutLoggingTheFileAsItStands) {
  ResetLog();
  LogView v;
  RefreshLogView(v);
  PaintLogView(v);
  EXPECT_EQ(ScreenRowText(1, 1, 61),
            " Tavrix.LOG (logging is off; /L turns it on): no such file   ");
  WriteLog(2);
  RefreshLogView(v);
  EXPECT_EQ(LogLineCount(v), 2);
}

// Keys into the view: a search typed on the bottom row, Esc back to a main screen that shows
// what changed while the view was up.
TEST_F(LogViewTest, KeysAndTheMainScreenAfterwards) {
  Load(2);
  {
    CritSec lock;
    PaintPage(scheduler.queueList().head);
  }
  WriteLog(40);
  Type("/line 3");
  Keys({PlainKey(13), PlainKey('n')});
  std::thread other([] {
    while (!PopUpBlocksOthers())
      std::this_thread::yield();
    {
      CritSec lock;
      FindQueue(2)->state = Skipped;
      PaintState(FindQueue(2));  // held off by the view
    }
    KbdInject(PlainKey(27));
  });
  {
    CritSec lock;
    HandleKey(false, 'l', scheduler.queueList().head);
  }
  other.join();
  CritSec lock;
  EXPECT_FALSE(scheduler.screenBusy());
  EXPECT_EQ(ScreenRowText(16, 70, 77), "Skipped ");
  EXPECT_EQ(ScreenRowText(15, 5, 20), "001  OS2/FULL/MA");
}

}  // namespace
