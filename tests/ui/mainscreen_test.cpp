/*
 * Paints list rows, state words, counters and help bars, compares their text and colours on the
 * screen, and measures how much of a change reaches the terminal. List rows start at 15, with the
 * program and its options from column 24 and the state word in columns 70 to 77. LoadText also
 * paints the list, so tests that use it can read the rows directly.
 */
#include "ui/mainscreen.h"

#include <gtest/gtest.h>

#include <iostream>

#include "app/state.h"
#include "platform/terminal.h"
#include "queue/schedulerstate.h"
#include "tests/ui/uitest.h"

namespace {

class MainScreenTest : public UiTest {};

TEST_F(MainScreenTest, RowFormats) {
  std::string p40(40, 'p'), p39(39, 'q');
  LoadText("0 0 1 1 * /PM /WIND- X.EXE -a -b\r\n0 0 1 1 * " + p40 + ".x opts\r\n0 0 1 1 * " +
           p39.substr(0, 37) + ".x 123456789\r\n");
  EXPECT_EQ(ScreenRowText(15, 5, 78),
            "001 * PM/WIND/MIN *X.EXE -a -b" + std::string(35, ' ') + "Ready   " + " ");
  // Name and options share 45 columns. This 42-column name shows no options at all; the 39-column
  // one below leaves 45 - 39 - 1 = 5, so 123456789 is cut to 12345.
  EXPECT_EQ(ScreenRowText(16, 24, 69), std::string(40, 'p') + ".x    ");
  EXPECT_EQ(ScreenRowText(17, 24, 68), std::string(37, 'q') + ".x 12345");
  EXPECT_EQ(ScreenCell(15, 70).attr & 0x0F, colorScheme.ready);
  EXPECT_EQ(ScreenCell(15, 24).attr & 0x0F, colorScheme.text);
}

TEST_F(MainScreenTest, PagePainting) {
  CritSec lock;
  Load(7);
  // The result is the last row painted: 14 + 7 = 21, or 14 when there is no entry. The rows below
  // it are blanked.
  EXPECT_EQ(PaintPage(scheduler.queueList().head), 21);
  EXPECT_EQ(ScreenRowText(22, 3, 77), std::string(75, ' '));
  EXPECT_EQ(PaintPage(nullptr), 14);
  EXPECT_EQ(ScreenRowText(15, 3, 77), std::string(75, ' '));
}

TEST_F(MainScreenTest, StateWords) {
  CritSec lock;
  Load(12);
  QueueEntry* twelve = FindQueue(12);
  twelve->state = Running;
  ScreenReset();
  PaintState(twelve);  // not on the page shown
  EXPECT_EQ(ScreenRowText(24, 70, 77), std::string(8, ' '));
  QueueEntry* one = FindQueue(1);
  PaintState(one);
  EXPECT_EQ(ScreenRowText(15, 70, 77), "Ready   ");
  one->state = Held;
  PaintState(one);  // no word: the old one stays
  EXPECT_EQ(ScreenRowText(15, 70, 77), "Ready   ");
  // Unlike PaintState, PaintRow rewrites the state columns even when the state has no word, so the
  // old word goes.
  PaintRow(one, 15);
  EXPECT_EQ(ScreenRowText(15, 70, 77), std::string(8, ' '));
  one->state = MacroCHK;
  scheduler.TakeScreen();
  PaintState(one);
  EXPECT_EQ(ScreenRowText(15, 70, 77), std::string(8, ' '));
  scheduler.GiveScreenBack();
}

TEST_F(MainScreenTest, CounterPanel) {
  CritSec lock;
  LoadText(
      "0 0 1 1 * /PM A\r\n0 0 1 1 * /PM B\r\n0 0 1 1 * /PM C\r\n0 0 1 1 * /OS2 D\r\n"
      "0 0 1 1 * /OS2 E\r\n");
  scheduler.atList().entryCount[VDM - 1] = 1;
  scheduler.atList().count = 1;
  ConGotoXY(40, 20);
  PaintCounters();
  // The left numbers count each type over both lists: three PM, two OS2 and the one VDM set by
  // hand. On the right stand the at list's 1, the queue's 5 and their sum, 6.
  EXPECT_EQ(ScreenRowText(9, 10, 28), "003 000         001");
  EXPECT_EQ(ScreenRowText(10, 10, 28), "002 000         005");
  EXPECT_EQ(ScreenRowText(11, 10, 28), "001 000         006");
  EXPECT_EQ(ConWhereX(), 40);  // the cursor is put back
  EXPECT_EQ(ConWhereY(), 20);
  // The count set above has no entry behind it, so the list is emptied again before it can mislead
  // later code.
  scheduler.atList() = EntryList{};
}

TEST_F(MainScreenTest, HelpBarsAndHeader) {
  // Two different colours, so that the checks below can tell a key's letters from the text around
  // them.
  colorScheme.mainBright = 12;
  colorScheme.mainDim = 15;
  ShowSection(HelpBars);
  EXPECT_EQ(ScreenRowText(2, 3, 62),
            "INS-Create, DEL-Kill, Execute, Goto, Modify, Skip, Terminate");
  EXPECT_EQ(ScreenRowText(3, 3, 62),
            "View, Colors, Log, PM, ALT-P Pause, F1-Help, ESC-Exit, Hist ");
  EXPECT_EQ(ScreenCell(2, 3).attr & 0x0F, 12);
  EXPECT_EQ(ScreenCell(2, 6).attr & 0x0F, 15);
  EXPECT_EQ(ScreenCell(3, 48).attr & 0x0F, 12);
  EXPECT_EQ(ScreenCell(3, 58).attr & 0x0F, 12);  // "h" for the history
  EXPECT_EQ(ScreenCell(3, 59).attr & 0x0F, 15);
  ShowSection(ListHeader);
  EXPECT_EQ(ScreenRowText(14, 1, 79), "\xC7" + std::string(77, '\xC4') + "\xB6");
}

}  // namespace

namespace {

// The terminal receives only what changed: an arrow move and a state word stay small.
TEST_F(MainScreenTest, RendererSendsOnlyWhatChanged) {
  CritSec lock;
  Load(5);
  DrawArrow();
  std::string sent;
  TerminalCapture(&sent);
  ScreenUpdate();  // the first render sends the whole screen
  EXPECT_GT(sent.size(), 2000u);
  sent.clear();
  // MoveArrow and PaintState send their changes themselves, without a ScreenUpdate here, so the
  // size is read right after each call.
  MoveArrow(16);
  size_t arrow = sent.size();
  sent.clear();
  QueueEntry* e = FindQueue(2);
  e->state = Running;
  PaintState(e);
  size_t state = sent.size();
  // Capturing has to end before sent, a local string, is destroyed.
  TerminalCapture(nullptr);
  EXPECT_GT(arrow, 0u);
  EXPECT_LT(arrow, 64u);
  EXPECT_GT(state, 0u);
  EXPECT_LT(state, 64u);
  std::cout << "bytes sent: arrow move " << arrow << ", state word " << state << "\n";
}

// été.sh is 8 bytes but 6 columns; the options fill the 45 columns as for a plain name.
TEST_F(MainScreenTest, Utf8NamesKeepTheColumnsAligned) {
  std::string options(45, 'o'), wide;
  for (int i = 0; i < 16; ++i)
    wide += "\xE6\x97\xA5";  // 日, two columns each
  LoadText("0 0 1 1 * \xC3\xA9t\xC3\xA9.sh " + options + "\r\n0 0 1 1 * ete.sh " + options +
           "\r\n0 0 1 1 * abcdefghi.exe " + wide + "\r\n");
  // The name and a space take 7 columns, leaving 45 - 7 = 38 for the options. Counting bytes would
  // leave only 36 and break the alignment with the plain name below.
  EXPECT_EQ(ScreenRowGlyphs(15, 24, 77), "été.sh " + std::string(38, 'o') + " Ready   ");
  EXPECT_EQ(ScreenRowGlyphs(16, 24, 77), "ete.sh " + std::string(38, 'o') + " Ready   ");
  // Here the name and a space take 14 of the 45 columns. Fifteen wide characters fill 30 of the
  // remaining 31, and the odd column stays blank, hence two spaces before the state word.
  std::string fifteen;
  for (int i = 0; i < 15; ++i)
    fifteen += "日";
  // 31 columns are left for the options: 15 wide characters, never half of the 16th.
  EXPECT_EQ(ScreenRowGlyphs(17, 24, 77), "abcdefghi.exe " + fifteen + "  Ready   ");
}

}  // namespace
