// The terminal behind the screen: raw mode, the renderer of changed cells, and its restoration
// on every way out. Without a terminal on standard input and output Tavrix runs headless: the
// screen is painted but nothing is rendered.
#pragma once

#include "platform/screen_internal.h"

// Takes the terminal when standard input and output are terminals; returns whether it did.
bool TerminalAttach();
bool TerminalAttached();

// Sends the cells of grid that differ from what the terminal shows, then places the cursor.
void TerminalRender(const Grid& grid, const Cursor& cursor);

// Clears the terminal and forgets what it shows, so the next render sends every cell (after a
// resize, when the terminal may have dropped or moved what was on it).
void TerminalForget();

// Puts back the terminal's modes and a visible cursor. Safe to call more than once and from a
// signal handler.
void TerminalRestore();

// Renders into sink instead of a terminal (tests); none detaches again.
void TerminalCapture(std::string* sink);

// Terminal attribute sequence for a cell attribute (tests).
std::string AttributeSequence(uint8_t attr);
