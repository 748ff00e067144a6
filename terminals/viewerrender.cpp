#include "terminals/viewerrender.h"

#include <algorithm>

namespace {

std::string PrivateMode(int mode, bool on) {
  return "\x1b[?" + std::to_string(mode) + (on ? "h" : "l");
}

// What changes the viewer's terminal from the modes it has to the ones the program asked for;
// only those a viewer's keys and mouse depend on.
std::string ModeChanges(const TermModes& from, const TermModes& to) {
  std::string out;
  if (from.appCursorKeys != to.appCursorKeys)
    out += PrivateMode(1, to.appCursorKeys);
  if (from.appKeypad != to.appKeypad)
    out += to.appKeypad ? "\x1b=" : "\x1b>";
  if (from.mouseTracking != to.mouseTracking) {
    if (from.mouseTracking)
      out += PrivateMode(from.mouseTracking, false);
    if (to.mouseTracking)
      out += PrivateMode(to.mouseTracking, true);
  }
  if (from.mouseEncoding != to.mouseEncoding) {
    if (from.mouseEncoding)
      out += PrivateMode(from.mouseEncoding, false);
    if (to.mouseEncoding)
      out += PrivateMode(to.mouseEncoding, true);
  }
  if (from.bracketedPaste != to.bracketedPaste)
    out += PrivateMode(2004, to.bracketedPaste);
  // The viewer's terminal reports its focus to the program, which then gets it as keys.
  if (from.focusEvents != to.focusEvents)
    out += PrivateMode(1004, to.focusEvents);
  // Off is the viewer terminal's own setting again.
  if (from.modifyOtherKeys != to.modifyOtherKeys)
    out += to.modifyOtherKeys ? "\x1b[>4;" + std::to_string(to.modifyOtherKeys) + "m" : "\x1b[>4m";
  return out;
}

}  // namespace

void ViewerRender::Resize(int rows, int cols) {
  if (rows == rows_ && cols == cols_)
    return;
  rows_ = rows;
  cols_ = cols;
  drawn_ = noteShown_ = false;
}

bool ViewerRender::LargeEnough() const {
  return rows_ == 0 || cols_ == 0 ||
         (rows_ >= SessionScreen::kRows && cols_ >= SessionScreen::kCols);
}

std::string ViewerRender::Frame(const std::vector<TermCell>& cells,
                                const TermCursor& cursor,
                                const TermModes& modes) {
  std::string out = ModeChanges(modes_, modes);
  modes_ = modes;
  if (!LargeEnough()) {
    drawn_ = false;
    if (noteShown_)
      return out;
    noteShown_ = true;
    cursor_ = TermCursor{-1, -1, false};
    std::string need = "This session needs a terminal of " + std::to_string(SessionScreen::kCols) +
                       " x " + std::to_string(SessionScreen::kRows) + ";";
    std::string have = "this one is " + std::to_string(cols_) + " x " + std::to_string(rows_) + ".";
    // One column short of the edge, so that the terminal never wraps or scrolls.
    auto fit = [&](const std::string& s) {
      return s.substr(0, static_cast<size_t>(std::max(cols_ - 1, 0)));
    };
    out += "\x1b[?25l\x1b[0m\x1b[H\x1b[2J" + fit(need);
    if (rows_ >= 2)
      out += "\x1b[2;1H" + fit(have);
    return out;
  }
  if (!drawn_) {
    // Blank around the screen on a larger terminal, and nothing of the note left.
    out += "\x1b[0m\x1b[H\x1b[2J";
    shown_.clear();
    drawn_ = true;
    noteShown_ = false;
  }
  std::string cellBytes =
      DrawCells(cells, SessionScreen::kRows, SessionScreen::kCols, &shown_, false, true);
  out += cellBytes;
  if (!cellBytes.empty() || cursor.row != cursor_.row || cursor.col != cursor_.col ||
      cursor.visible != cursor_.visible)
    out += CursorSequence(cursor);
  cursor_ = cursor;
  return out;
}
