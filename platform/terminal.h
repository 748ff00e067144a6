// The terminal behind the screen: raw mode, the renderer of changed cells, and its restoration
// on every way out. Without a terminal on standard input and output Tavrix runs headless: the
// screen is painted but nothing is rendered.
#pragma once

#include <vector>

#include "platform/screen_internal.h"
#include "platform/termcell.h"

// Takes the terminal when standard input and output are terminals; returns whether it did.
bool TerminalAttach();
bool TerminalAttached();

// Sends the cells of grid that differ from what the terminal shows, then places the cursor.
void TerminalRender(const Grid& grid, const Cursor& cursor);

// Clears the terminal and forgets what it shows, so the next render sends every cell (after a
// resize, when the terminal may have dropped or moved what was on it).
void TerminalForget();

// Shows other cells than the screen's, a session's screen of SessionRows x SessionCols: while
// they show, renders of the screen send nothing. Only cells that changed are sent.
void TerminalRenderCells(const std::vector<TermCell>& cells, int rows, int cols,
                         const TermCursor& cursor);
// The screen's cells show again; the next render sends all of them.
void TerminalEndCells();
bool TerminalShowsCells();

// Puts back the terminal's modes and a visible cursor. Safe to call more than once and from a
// signal handler.
void TerminalRestore();

// Renders into sink instead of a terminal (tests); none detaches again.
void TerminalCapture(std::string* sink);

// Terminal attribute sequence for a cell attribute (tests).
std::string AttributeSequence(uint8_t attr);
