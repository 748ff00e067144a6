#include "ui/viewcells.h"

#include <gtest/gtest.h>

namespace {

constexpr int kRows = 25, kCols = 80;

std::string RowOf(const std::vector<TermCell>& cells, int row, int from = 0, int to = kCols) {
  std::string text;
  for (int c = from; c < to; ++c) {
    const TermCell& cell = cells[static_cast<size_t>(row * kCols + c)];
    if (cell.width != 0)
      text += cell.text.empty() ? " " : cell.text;
  }
  return text;
}

// Marks that take no cell stay with their character, as the session screens keep them; a
// wide character cut at either edge leaves a blank; the row starts at any of its cells.
TEST(ViewCells, TextRows) {
  struct {
    const char* name;
    std::string text;
    int from;
    std::vector<std::string> cells;  // the first ones of the row
  } cases[] = {
      {"combining acute", "e\xcc\x81x", 0, {"e\xcc\x81", "x", ""}},
      {"joined family, as the session screen has it",
       "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9!",
       0,
       {"\xf0\x9f\x91\xa8\xe2\x80\x8d", "", "\xf0\x9f\x91\xa9", "", "!"}},
      {"flag: two regional indicators",
       "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7|",
       0,
       {"\xf0\x9f\x87\xab", "\xf0\x9f\x87\xb7", "|"}},
      {"emoji with its variation selector",
       "\xe2\x9d\xa4\xef\xb8\x8f.",
       0,
       {"\xe2\x9d\xa4\xef\xb8\x8f", "."}},
      {"a mark with nothing before it", "\xcc\x81y", 0, {" \xcc\x81", "y"}},
      {"from the third cell", "abcdef", 2, {"c", "d", "e", "f", ""}},
      {"a wide character cut at the left edge", "\xe6\x97\xa5x", 1, {"", "x"}},
      {"Latin-1 byte as its code page 437 glyph", "\xe9z", 0, {"\xce\x98", "z"}},
  };
  for (const auto& c : cases) {
    std::vector<TermCell> cells(kRows * kCols);
    PutTextRow(cells, kCols, 3, c.text, false, c.from);
    for (size_t i = 0; i < c.cells.size(); ++i)
      EXPECT_EQ(cells[3 * kCols + i].text, c.cells[i]) << c.name << " cell " << i;
  }
  EXPECT_EQ(TextCells("e\xcc\x81\xe6\x97\xa5"), 3);
}

// The banner lies only on a row the program does not use, the lowest one: no text, colour or
// cursor on it, even far from the banner; with none, it is left out, unless it must show (the
// run has ended).
TEST(ViewCells, BannerNeverCoversTheProgramsCells) {
  const std::string note = " Queue #001 x - Ctrl-] returns ";
  int start = kCols - static_cast<int>(note.size());
  std::vector<TermCell> blankScreen(kRows * kCols);
  auto noteRow = [&](const std::vector<TermCell>& cells) {
    for (int r = 0; r < kRows; ++r)
      if (RowOf(cells, r, start) == note)
        return r;
    return -1;
  };
  auto at = [](int row, int col) { return static_cast<size_t>(row * kCols + col); };

  std::vector<TermCell> cells = blankScreen;
  EXPECT_TRUE(PutBanner(cells, kRows, kCols, TermCursor{0, 0, true}, note, false));
  EXPECT_EQ(noteRow(cells), kRows - 1);
  EXPECT_TRUE(cells[at(kRows - 1, start)].reverse);

  // A title bar in reverse across row 0, a status line at the bottom with only its left half
  // written, a row whose only mark is a colour at its start, and the hidden cursor's row.
  cells = blankScreen;
  for (int c = 0; c < kCols; ++c)
    cells[at(0, c)].reverse = true;
  cells[at(kRows - 1, 0)].text = "status";
  cells[at(kRows - 2, 0)].bg.kind = TermColor::kIndexed;
  std::vector<TermCell> program = cells;
  EXPECT_TRUE(PutBanner(cells, kRows, kCols, TermCursor{kRows - 3, 0, false}, note, false));
  EXPECT_EQ(noteRow(cells), kRows - 4) << "past text, colour and the cursor";
  for (int r = 0; r < kRows; ++r) {
    if (r != kRows - 4) {
      EXPECT_EQ(RowOf(cells, r), RowOf(program, r)) << "row " << r;
    }
  }
  EXPECT_TRUE(cells[at(0, kCols - 1)] == program[at(0, kCols - 1)]) << "the title bar stays";

  cells = blankScreen;
  cells[at(0, start - 1)].text = "\xe6\x97\xa5";  // a wide character across its edge
  cells[at(0, start - 1)].width = 2;
  cells[at(0, start)].width = 0;
  for (int r = 1; r < kRows; ++r)
    cells[at(r, 0)].text = "y";
  std::vector<TermCell> before = cells;
  EXPECT_FALSE(PutBanner(cells, kRows, kCols, TermCursor{0, 0, false}, note, false));
  EXPECT_EQ(cells, before) << "every row in use: nothing covered";
  EXPECT_TRUE(PutBanner(cells, kRows, kCols, TermCursor{0, 0, false}, note, true));
  EXPECT_EQ(noteRow(cells), 0);
  EXPECT_EQ(cells[at(0, start - 1)].text, "");  // the cut character is blanked
}

}  // namespace
