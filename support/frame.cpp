/*
 * Draws the fixed parts of the main screen at fixed positions, using the box characters of code
 * page 437. The border is laid out row by row, and the other painters write their texts inside it
 * without clearing anything, so a single piece can be repainted on a live screen.
 */
#include "support/frame.h"

#include <cstdio>
#include <string>

#include "common/console.h"
#include "common/support_api.h"
#include "common/text.h"
#include "platform/clock.h"

namespace {

void At(int col, int row, uint16_t color, const std::string& text) {
  ConTextColor(color);
  ConGotoXY(col, row);
  ConPuts(text);
}

std::string Run(unsigned char ch, int count) {
  return std::string(static_cast<size_t>(count), static_cast<char>(ch));
}

// One row of the frame from column 1 to 79: the characters at the given columns, blanks kept.
void Row(int row, std::initializer_list<std::pair<int, std::string>> pieces) {
  for (const auto& [col, text] : pieces) {
    ConGotoXY(col, row);
    ConPuts(text);
  }
  if (row < 25) {
    ConGotoXY(80, row);
    ConPuts("\r\n");
  }
}

}  // namespace

void PaintFrameLines(const ColorScheme& s) {
  // Row sets no colour of its own, so this one holds for the whole border.
  ConTextColor(s.border);
  const std::string side = "\xBA";
  // The corner, 62 lines and the joint put 0xD1 on column 64, right above the side pieces of rows
  // 2 and 3; 14 more lines put the corner on 79.
  Row(1, {{1, "\xC9" + Run(0xCD, 62) + "\xD1" + Run(0xCD, 14) + "\xBB"}});
  for (int r = 2; r <= 3; ++r)
    Row(r, {{1, side}, {64, "\xB3"}, {79, side}});
  // The 0xCB falls on column 31, where the divider of rows 5 to 11 starts, and the 0xCF on 64,
  // where the upper one ends.
  Row(4, {{1, "\xCC" + Run(0xCD, 29) + "\xCB" + Run(0xCD, 32) + "\xCF" + Run(0xCD, 14) + "\xB9"}});
  for (int r = 5; r <= 11; ++r)
    Row(r, {{1, side}, {31, side}, {79, side}});
  Row(12, {{1, "\xCC" + Run(0xCD, 29) + "\xCA" + Run(0xCD, 47) + "\xB9"}});
  Row(13, {{1, side}, {79, side}});
  Row(14, {{1, "\xC7" + Run(0xC4, 77) + "\xB6"}});
  for (int r = 15; r <= 24; ++r)
    Row(r, {{1, side}, {79, side}});
  Row(25, {{1, "\xC8" + Run(0xCD, 77) + "\xBC"}});
}

void PaintIdPanel(const ColorScheme& s, const char* version) {
  At(66, 2, s.id, "Tavrix/2 486");
  At(66, 3, s.id, std::string("v") + version);
}

void PaintDateAndTime(const ColorScheme& s) {
  DateTime now = DosGetDateTime();
  std::string date = DateLine(now);
  // Centred on column 16, the middle of the left panel: 20 characters start at column 6. The five
  // of the time start at 14 for the same reason.
  At(16 - static_cast<int>(date.size()) / 2, 5, s.date, date);
  char time[8];
  snprintf(time, sizeof time, "%02d:%02d", now.hours, now.minutes);
  At(14, 6, s.date, time);
}

void PaintCounterLabels(const ColorScheme& s) {
  At(4, 9, s.statusDim, "PM  :");
  At(13, 9, s.statusDim, "/");
  At(21, 9, s.statusDim, "AT :");
  At(4, 10, s.statusDim, "OS2 :");
  At(13, 10, s.statusDim, "/");
  At(20, 10, s.statusDim, "GEN :");
  At(4, 11, s.statusDim, "VDM :");
  At(13, 11, s.statusDim, "/");
  At(20, 11, s.statusDim, "TOT :");
}

void PaintCounterPlaceholders(const ColorScheme& s) {
  // Each group of three digits fits between the labels: columns 10 to 12, the slash at 13, then 14
  // to 16.
  for (int row = 9; row <= 11; ++row)
    for (int col : {10, 14, 26})
      At(col, row, s.statusBright, "000");
}

void PaintColumnHeader(const ColorScheme& s) {
  At(3, 13, s.infoBar, kListHeaderText);
}
