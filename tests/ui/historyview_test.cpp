/*
 * Checks the run history of one queue entry: its painted rows, bar lengths and lookup of kept
 * output. The fixture loads one entry and works out its output folder; tests append records there,
 * then load a view from the entry and paint it or move its selection. Records go in oldest first
 * and the view lists them newest first.
 */
#include "ui/historyview.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "engine/launcher.h"
#include "platform/scancodes.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "tests/ui/uitest.h"

namespace {

class HistoryViewTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Load(1);
    entry = FindQueue(1);
    folder = OutputFolderOf(kRunProgram, *entry);
  }
  // Moves start on by an hour per call, so three records begin at 08:00:05, 09:00:05 and 10:00:05.
  // A failed ASSERT leaves this helper, not the calling test.
  void Add(int64_t took, int32_t rc, int32_t expected, const std::string& kept = "") {
    RunRecord r;
    r.number = 1;
    r.program = "P1.EXE";
    r.start = start;
    r.end = start + took;
    r.rc = rc;
    r.expectedRc = expected;
    r.met = rc == expected;
    r.kept = kept;
    start += 3600;
    ASSERT_EQ(AppendRunRecord(KeptOutputRoot(), folder, r), 0);
  }
  int Bar(int row) {
    int n = 0;
    for (int col = kHistoryBarCol; col <= 80; ++col)
      n += ScreenCell(row, col).ch == 0xDB;
    return n;
  }

  QueueEntry* entry = nullptr;
  std::string folder;
  int64_t start = LocalEpoch(2026, 12, 22, 8, 0, 5);
};

TEST_F(HistoryViewTest, RowsWithBarsScaledToTheLongestAndRcByItsExpectedOne) {
  Add(30, 0, 0);  // oldest
  Add(60, 5, 0);
  Add(15, 3, 3);  // newest
  HistoryView view = LoadHistoryView(*entry);
  PaintHistoryView(view);
  EXPECT_EQ(ScreenRowText(1, 1, 40), " History of Queue #001 P1.EXE: 3 runs   ");
  EXPECT_EQ(ScreenRowText(3, 1, 66),
            "  Started              Took       RC       Ended        Time taken");
  EXPECT_EQ(ScreenRowText(4, 1, 56), "> 2026-12-22 10:00:05  00:00:15   003      exit         ");
  EXPECT_EQ(ScreenRowText(5, 1, 56), "  2026-12-22 09:00:05  00:01:00   005!=000 exit         ");
  EXPECT_EQ(ScreenRowText(6, 1, 34), "  2026-12-22 08:00:05  00:00:30   ");
  EXPECT_EQ(Bar(4), 6);  // 15 of 60 seconds, rounded
  EXPECT_EQ(Bar(5), kHistoryBarCells);
  EXPECT_EQ(Bar(6), 12);  // 11.5 rounds up
  EXPECT_EQ(Bar(7), 0);
  // Column 35 holds the first RC digit. The colour follows rc against its expected value: 3 with 3
  // expected counts as met.
  EXPECT_EQ(ScreenCell(4, 35).attr & 0x0F, colorScheme.running & 0x0F);
  EXPECT_EQ(ScreenCell(5, 35).attr & 0x0F, colorScheme.failed & 0x0F);
  EXPECT_EQ(ScreenCell(6, 35).attr & 0x0F, colorScheme.running & 0x0F);
}

TEST_F(HistoryViewTest, BarCells) {
  // A longest run of 0 gives no bar, while 1 of 100000 seconds still gets one cell. With 23 cells,
  // 1 of 3 is 7.67, so 8.
  struct {
    int64_t seconds, longest;
    int cells;
  } cases[] = {{0, 0, 0},   {0, 10, 0}, {1, 100000, 1}, {10, 10, kHistoryBarCells},
               {5, 10, 12}, {1, 3, 8}};
  for (const auto& c : cases)
    EXPECT_EQ(HistoryBarCells(c.seconds, c.longest), c.cells) << c.seconds << "/" << c.longest;
}

TEST_F(HistoryViewTest, EnterFindsTheRunOnlyWhileItIsKept) {
  ASSERT_EQ(KeepRun(KeptOutputRoot(), folder, start, "output\n"), 0);
  std::vector<std::string> kept = KeptRuns(KeptOutputRoot(), folder);
  ASSERT_EQ(kept.size(), 1u);
  std::string name = kept[0].substr(kept[0].rfind('/') + 1);
  // From oldest to newest: a file that exists, a name with no file, no name. The selection starts
  // at the newest.
  Add(1, 0, 0, name);
  Add(1, 0, 0, "2020-01-01_00-00-00.txt");  // dropped long ago
  Add(1, 0, 0);
  HistoryView view = LoadHistoryView(*entry);
  EXPECT_EQ(KeptRunOf(view), "");
  MoveHistorySelection(view, kDown);
  EXPECT_EQ(KeptRunOf(view), "");
  MoveHistorySelection(view, kEnd);
  EXPECT_EQ(KeptRunOf(view), kept[0]);
}

}  // namespace
