/*
 * Shows a text file as a scrollable full-screen view until Esc. The whole file is read into lines
 * once, before the first paint, so later changes to it do not appear. Each turn of the loop builds
 * a frame in cells from top and left, renders it, then waits for a key that may change one of the
 * two.
 */
#include "ui/runview.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include "common/console.h"
#include "platform/critsec.h"
#include "platform/scancodes.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "terminals/sessionscreen.h"
#include "ui/movekeys.h"
#include "ui/viewcells.h"

namespace {

constexpr int kRows = SessionScreen::kRows, kCols = SessionScreen::kCols;
constexpr int kTextRows = kRows - 1;  // the last row tells where the view stands
constexpr int kSideStep = kCols / 4;  // Left and Right move sideways by a quarter of the view

std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ShowKeptRun(const std::string& path, const std::string& title) {
  if (!TerminalAttached())
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  // The largest top that still fills the view: with 24 text rows, 100 lines give 76, and 10 lines
  // give 0.
  int last = static_cast<int>(lines.size()) - kTextRows;
  if (last < 0)
    last = 0;
  int top = last;  // opens at the end, where a run's outcome stands
  int widest = 0;
  for (const std::string& line : lines)
    widest = std::max(widest, TextCells(line));
  int lastLeft = std::max(widest - kCols, 0);
  int left = 0;  // the first column shown, from 0
  std::vector<TermCell> cells(kRows * kCols);
  for (;;) {
    // cells is reused each turn, so rows past the last line get an empty string to clear what
    // stood there.
    for (int r = 0; r < kTextRows; ++r) {
      size_t n = static_cast<size_t>(top + r);
      PutTextRow(cells, kCols, r, n < lines.size() ? lines[n] : std::string(), false, left);
    }
    int shownTo = std::min(top + kTextRows, static_cast<int>(lines.size()));
    std::string status = " " + title + "  " + FileName(path) + "  lines " +
                         std::to_string(lines.empty() ? 0 : top + 1) + "-" +
                         std::to_string(shownTo) + " of " + std::to_string(lines.size());
    if (widest > kCols)
      status += "  columns " + std::to_string(left + 1) + "-" +
                std::to_string(std::min(left + kCols, widest)) + " of " + std::to_string(widest);
    status += "  Esc returns";
    PutTextRow(cells, kCols, kRows - 1, status, true);
    {
      CritSec lock;
      TerminalRenderCells(cells, kRows, kCols, TermCursor{0, 0, false});
    }
    int code = ConGetKey();
    // Kept from the prefix, so that an extended key whose second code is 27 is not taken for Esc.
    bool extended = code == 0;
    if (extended)
      code = ConGetKey();
    if (!extended && code == 27)
      break;
    if (!extended)
      continue;
    if (code == kLeft || code == kRight) {
      // With 80 columns the step is 20; a widest line of 90 gives lastLeft 10, so one Right stops
      // at 10.
      left = std::clamp(left + (code == kLeft ? -kSideStep : kSideStep), 0, lastLeft);
      continue;
    }
    top = MovedTo(code, top, kTextRows, last).value_or(top);
  }
  CritSec lock;
  TerminalEndCells();
  ScreenRepaint();
  return true;
}
