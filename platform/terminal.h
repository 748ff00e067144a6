// The terminal behind the screen: raw mode, the renderer of changed cells, and its restoration
// on every way out. Without a terminal on standard input and output Tavrix runs headless: the
// screen is painted but nothing is rendered. A terminal whose locale is not UTF-8 gets ASCII
// stand-ins; one smaller than the screen gets a note of the size needed instead of the screen.
#pragma once

#include <vector>

#include "platform/screen_internal.h"
#include "platform/termcell.h"

// Takes the terminal when standard input and output are terminals; returns whether it did.
bool TerminalAttach();
bool TerminalAttached();

// Sends the cells of grid that differ from what the terminal shows, then places the cursor;
// while the terminal is too small, only the size note.
void TerminalRender(const Grid& grid, const Cursor& cursor);

// Clears the terminal and forgets what it shows, so the next render sends every cell (after a
// resize, when the terminal may have dropped or moved what was on it).
void TerminalForget();

// Shows other cells than the screen's, a session's screen of SessionRows x SessionCols: while
// they show, renders of the screen send nothing. Only cells that changed are sent.
void TerminalRenderCells(const std::vector<TermCell>& cells,
                         int rows,
                         int cols,
                         const TermCursor& cursor);
// The screen's cells show again; the next render sends all of them. The input modes go off.
void TerminalEndCells();
// The terminal's input modes while cells show, as the program that shows asked for them: mouse
// reporting 1000 (buttons), 1002 (and moves with a button down), 1003 (every move), anything
// else off, read in the SGR form; and bracketed paste. TerminalRestore turns them off too.
void TerminalSetInputModes(int mouseTracking, bool bracketedPaste);
bool TerminalShowsCells();
// On the way out: when the size note hides the screen, the screen's rows go out as plain lines
// instead, so that its last words (the banner, a fatal line) are seen.
void TerminalLeave();

// Puts back the terminal's modes and a visible cursor. Safe to call more than once and from a
// signal handler.
void TerminalRestore();

struct TerminalSize {
  int cols;
  int rows;
};
// Reads the terminal's size again (at attach, and on every resize).
void TerminalReadSize();
// The size last read; a terminal that tells none counts as large enough.
TerminalSize TerminalGetSize();
// True when the whole screen fits (always without a terminal).
bool TerminalLargeEnough();

// Whether the locale's character set (LC_ALL, LC_CTYPE, LANG) is UTF-8.
bool LocaleIsUtf8();

// Renders into sink instead of a terminal (tests), as a terminal of 80 x 25 in UTF-8 or in
// ASCII; none detaches again.
void TerminalCapture(std::string* sink, bool utf8 = true);
// The size that the captured terminal reports from now on (tests).
void TerminalCaptureSize(int cols, int rows);

// Terminal attribute sequence for a cell attribute (tests).
std::string AttributeSequence(uint8_t attr);
