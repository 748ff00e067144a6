// How one viewer's terminal is drawn from a session's screen: the whole screen first, then the
// cells that changed since what this viewer was last sent, with the input modes the program
// asked for mirrored onto it. A viewer smaller than the screen gets a note with the size it
// needs instead, and the screen again once it is large enough.
#pragma once

#include <string>
#include <vector>

#include "platform/termcell.h"
#include "terminals/sessionscreen.h"

class ViewerRender {
 public:
  // The viewer's terminal size; 0 when it is not known, which is taken as large enough. A
  // change redraws the whole screen.
  void Resize(int rows, int cols);
  // The bytes that bring the viewer's terminal to these cells, cursor and modes; empty when it
  // shows them already.
  std::string Frame(const std::vector<TermCell>& cells,
                    const TermCursor& cursor,
                    const TermModes& modes);

 private:
  bool LargeEnough() const;

  int rows_ = 0, cols_ = 0;
  bool drawn_ = false;      // the screen, cleared around it, is on the viewer's terminal
  bool noteShown_ = false;  // the note that it is too small is
  std::vector<TermCell> shown_;
  TermCursor cursor_{-1, -1, true};
  TermModes modes_;  // as last sent: of them, the mirrored ones are the viewer terminal's
};
