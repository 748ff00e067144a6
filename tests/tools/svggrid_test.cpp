/*
 * Builds small grids of character cells, turns them into SVG text and searches that text for the
 * expected parts. A cell is 9 wide and 18 high, so the coordinates follow from column and row. The
 * tests cover the grouping of characters into spans, the rectangles behind coloured cells, and the
 * distance between rows.
 */
#include "tools/svggrid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Rgb kRed{255, 85, 85}, kBlue{0, 0, 170}, kGrey{170, 170, 170};

// One row of cells from a text of single-byte characters, in the default colours.
TextGrid Row(const std::string& text) {
  // The constructor takes columns and then rows, but At takes the row first and then the column.
  TextGrid grid(static_cast<int>(text.size()), 1);
  for (size_t i = 0; i < text.size(); ++i)
    grid.At(0, static_cast<int>(i)).text = std::string(1, text[i]);
  return grid;
}

TEST(SvgOfGrid, SpansPlaceEveryCharacterAtItsCell) {
  struct Case {
    const char* name;
    TextGrid grid;
    std::string expected;  // a part of the picture
  };
  TextGrid coloured = Row("ab cd  ");
  coloured.At(0, 3).fg = coloured.At(0, 4).fg = kRed;
  // The wide character needs the cell after it to be empty. That cell adds no position of its own,
  // so the list reads 0 9 27 and skips 18.
  TextGrid wide = Row("x  y");
  wide.At(0, 1).text = "\xE7\x95\x8C";  // a wide character over cells 1 and 2
  wide.At(0, 2).text = "";
  TextGrid marked = Row("ab  ");
  marked.At(0, 0).bold = marked.At(0, 1).bold = true;
  // An underline shows on a blank too, so the two trailing blanks must stay, unlike those in the
  // first case.
  TextGrid underlined = Row("a  ");
  for (auto& c : underlined.cells)
    c.underline = true;
  Case cases[] = {
      {"a run of one colour, blanks inside kept, trailing ones dropped", Row("ab c   "),
       "<tspan x=\"0 9 18 27\" fill=\"#aaaaaa\">ab c</tspan></text>"},
      {"a change of colour starts a span", coloured,
       "<tspan x=\"0 9\" fill=\"#aaaaaa\">ab</tspan><tspan x=\"27 36\" "
       "fill=\"#ff5555\">cd</tspan>"},
      {"a wide character takes two cells", wide,
       "<tspan x=\"0 9 27\" fill=\"#aaaaaa\">x\xE7\x95\x8C"
       "y</tspan>"},
      {"XML's own characters escaped, control bytes blank", Row("<&>\x01z"),
       ">&lt;&amp;&gt; z</tspan>"},
      {"bold", marked, "fill=\"#aaaaaa\" font-weight=\"bold\">ab</tspan>"},
      {"underlined blanks are drawn", underlined, "text-decoration=\"underline\">a  </tspan>"},
  };
  // Looks for a part only, so the header and the order of other attributes can change without
  // touching these cases.
  for (const Case& c : cases) {
    std::string svg = SvgOfGrid(c.grid);
    EXPECT_NE(svg.find(c.expected), std::string::npos) << c.name << "\n" << svg;
  }
}

TEST(SvgOfGrid, BackgroundsAreRectanglesOverTheirCells) {
  // Six columns by two rows give 54 by 36. Cells 2 and 3 of row 1 share a colour and merge into
  // one rectangle at x = 2 * 9 = 18, 18 wide; cell 5 stands alone at x = 45.
  TextGrid grid(6, 2);
  grid.At(1, 2).bg = grid.At(1, 3).bg = kBlue;
  grid.At(1, 5).bg = kGrey;
  std::string svg = SvgOfGrid(grid);
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"54\" height=\"36\""),
            std::string::npos);
  EXPECT_NE(svg.find("<rect width=\"54\" height=\"36\" fill=\"#000000\"/>"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<rect x=\"18\" y=\"18\" width=\"18\" height=\"18\" fill=\"#0000aa\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<rect x=\"45\" y=\"18\" width=\"9\" height=\"18\" fill=\"#aaaaaa\"/>"),
            std::string::npos)
      << svg;
  // Only the picture's background and the two runs: black cells draw nothing of their own.
  size_t rects = 0;
  // Each search starts one character after the last hit, so no rectangle is counted twice.
  for (size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1))
    ++rects;
  EXPECT_EQ(rects, 3u);
  EXPECT_EQ(svg.find("<tspan"), std::string::npos) << "blank cells draw no text";
}

TEST(SvgOfGrid, RowsStandOneCellApart) {
  TextGrid two(1, 2);
  two.At(0, 0).text = "a";
  two.At(1, 0).text = "b";
  std::string svg = SvgOfGrid(two);
  // If there were no first row, first + 1 would wrap to 0 and the second search would fail as
  // well, so the one assertion below covers both.
  size_t first = svg.find("<text y=\""), second = svg.find("<text y=\"", first + 1);
  ASSERT_NE(second, std::string::npos) << svg;
  // The offsets 9 and 8 are the lengths of the searched texts, so stod starts right at the number.
  double y1 = std::stod(svg.substr(first + 9)), y2 = std::stod(svg.substr(second + 9));
  size_t scale = svg.find("scale(1 ");
  ASSERT_NE(scale, std::string::npos);
  double stretch = std::stod(svg.substr(scale + 8));
  // The text is stretched vertically, so the y values in the file must be multiplied by the
  // stretch to give distances in the picture.
  EXPECT_NEAR((y2 - y1) * stretch, kSvgCellHeight, 0.01);
  EXPECT_GT(y1 * stretch, 0.5 * kSvgCellHeight);  // the baseline inside the first row
  EXPECT_LT(y1 * stretch, kSvgCellHeight);
}

}  // namespace
