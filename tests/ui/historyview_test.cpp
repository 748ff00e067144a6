/*
 * Checks how the recorded runs of a queue entry are listed newest first, drawn as bars on one time
 * scale, coloured by return code, refreshed and linked to their kept output. The fixture appends
 * run records to the folder of one loaded entry; the tests load a view of that entry and read back
 * the view or the painted cells. Runs must be appended oldest first, since the rows come out in
 * reverse of that order.
 */
#include "ui/historyview.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "engine/launcher.h"
#include "platform/critsec.h"
#include "platform/scancodes.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "tests/ui/uitest.h"

namespace {

class HistoryViewTest : public UiTest {
 protected:
  // The lock covers loading and looking up the entry and ends with this method, so the test bodies
  // run without it.
  void SetUp() override {
    CritSec lock;
    UiTest::SetUp();
    Load(1);
    entry = FindQueue(1);
    folder = OutputFolderOf(kRunProgram, *entry);
  }
  // Moves start on by an hour after each run, so three calls begin at 08:00:05, 09:00:05 and
  // 10:00:05. A run is met when rc equals the expected code, not when it is zero.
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
  // Counts full-block cells only, so a median mark (0xB3) in the same row does not add to the
  // bar's length.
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

TEST_F(HistoryViewTest, RowsWithBarsFromTheShortestToTheLongestAndRcByItsExpectedOne) {
  Add(30, 0, 0);  // oldest
  Add(60, 5, 0);
  Add(15, 3, 3);  // newest
  HistoryView view = LoadHistoryView(*entry);
  PaintHistoryView(view);
  EXPECT_EQ(ScreenRowText(1, 1, 58), " History of Queue #001 P1.EXE: 3 runs, median 00:00:30    ");
  EXPECT_EQ(ScreenRowText(2, kHistoryBarCol, 76), "00:00:15 to 00:01:00");
  EXPECT_EQ(ScreenRowText(3, 1, 66),
            "  Started              Took       RC       Ended        Time taken");
  EXPECT_EQ(ScreenRowText(4, 1, 56), "> 2026-12-22 10:00:05  00:00:15   003      exit         ");
  EXPECT_EQ(ScreenRowText(5, 1, 56), "  2026-12-22 09:00:05  00:01:00   005!=000 exit         ");
  EXPECT_EQ(ScreenRowText(6, 1, 34), "  2026-12-22 08:00:05  00:00:30   ");
  EXPECT_EQ(Bar(4), 1);  // the shortest
  EXPECT_EQ(Bar(5), kHistoryBarCells);
  EXPECT_EQ(Bar(6), 8);  // the median, 15 of 45 seconds above the shortest
  EXPECT_EQ(Bar(7), 0);
  // The median is marked where a shorter bar leaves room for it.
  EXPECT_EQ(ScreenCell(4, kHistoryBarCol + 7).ch, 0xB3);
  EXPECT_NE(ScreenCell(5, kHistoryBarCol + 7).ch, 0xB3);
  // Column 35 is the first digit of the code: 3 was expected and takes the running colour, while 5
  // against an expected 0 takes the failed one.
  EXPECT_EQ(ScreenCell(4, 35).attr & 0x0F, colorScheme.running & 0x0F);
  EXPECT_EQ(ScreenCell(5, 35).attr & 0x0F, colorScheme.failed & 0x0F);
  EXPECT_EQ(ScreenCell(6, 35).attr & 0x0F, colorScheme.running & 0x0F);
}

TEST_F(HistoryViewTest, BarCells) {
  struct {
    int64_t seconds, shortest, longest;
    int cells;
  } cases[] = {
      {10, 10, 10, kHistoryBarCells / 2},  // all alike: half the width, not all full
      {100, 100, 110, 1},
      {110, 100, 110, kHistoryBarCells},
      {105, 100, 110, 12},
      {0, 0, 100000, 1},
      {101, 100, 110, 3},  // a tenth of the span: differences of even runs show
  };
  for (const auto& c : cases) {
    HistoryScale scale{c.shortest, c.longest, 0, true};
    EXPECT_EQ(HistoryBarCells(c.seconds, scale), c.cells)
        << c.seconds << " in " << c.shortest << ".." << c.longest;
  }
  EXPECT_EQ(HistoryBarCells(5, HistoryScale{}), 0);
}

// A failed start took no time: it has no bar and is not on the scale.
TEST_F(HistoryViewTest, RunsThatDidNotRunStayOffTheScale) {
  Add(40, 0, 0);
  RunRecord failed;
  failed.number = 1;
  failed.program = "P1.EXE";
  // Equal times give a duration of 0, which would pull the shortest down from 40 if it counted.
  // start is not moved on here, so the next run shares this start time and must still be listed
  // above it.
  failed.start = failed.end = start;
  failed.how = RunHow::kFailedStart;
  ASSERT_EQ(AppendRunRecord(KeptOutputRoot(), folder, failed), 0);
  Add(50, 0, 0);
  HistoryView view = LoadHistoryView(*entry);
  HistoryScale scale = ScaleOf(view.runs, 0, 3);
  EXPECT_EQ(scale.shortest, 40);
  EXPECT_EQ(scale.longest, 50);
  // With two runs left on the scale the median lies halfway: (40 + 50) / 2 = 45.
  EXPECT_EQ(scale.median, 45);
  PaintHistoryView(view);
  EXPECT_EQ(Bar(4), kHistoryBarCells);
  EXPECT_EQ(Bar(5), 0);
  EXPECT_EQ(Bar(6), 1);
}

// The open view follows the history: a run that ends comes in at the top, the selected run stays
// selected.
TEST_F(HistoryViewTest, TheViewFollowsTheHistory) {
  Add(10, 0, 0);
  Add(20, 0, 0);
  HistoryView view = LoadHistoryView(*entry);
  MoveHistorySelection(view, 80);  // Down: the older run
  EXPECT_FALSE(RefreshHistoryView(view));
  Add(30, 0, 0);
  // The durations go from 20, 10 to 30, 20, 10, so the selection has to move from index 1 to 2 to
  // stay on the same run.
  ASSERT_TRUE(RefreshHistoryView(view));
  ASSERT_EQ(view.runs.size(), 3u);
  EXPECT_EQ(view.runs[0].Duration(), 30);
  EXPECT_EQ(view.runs[static_cast<size_t>(view.selected)].Duration(), 10);
}

TEST_F(HistoryViewTest, EnterFindsTheRunOnlyWhileItIsKept) {
  ASSERT_EQ(KeepRun(KeptOutputRoot(), folder, start, "output\n"), 0);
  std::vector<std::string> kept = KeptRuns(KeptOutputRoot(), folder);
  ASSERT_EQ(kept.size(), 1u);
  std::string name = kept[0].substr(kept[0].rfind('/') + 1);
  Add(1, 0, 0, name);
  Add(1, 0, 0, "2020-01-01_00-00-00.txt");  // dropped long ago
  Add(1, 0, 0);
  HistoryView view = LoadHistoryView(*entry);
  // From the newest down: a run without a recorded name gives nothing, nor does a name whose file
  // is gone; the oldest run's file is still there.
  EXPECT_EQ(KeptRunOf(view), "");
  MoveHistorySelection(view, kDown);
  EXPECT_EQ(KeptRunOf(view), "");
  MoveHistorySelection(view, kEnd);
  EXPECT_EQ(KeptRunOf(view), kept[0]);
}

}  // namespace
