// Cells for the views that show text beside the main screen (session screens, kept runs).
#pragma once

#include <string>
#include <vector>

#include "platform/termcell.h"

// One row of UTF-8 text from its cell fromCell on, cut at cols cells; the rest of the row blank.
void PutTextRow(std::vector<TermCell>& cells,
                int cols,
                int row,
                const std::string& text,
                bool reverse = false,
                int fromCell = 0);
// The cells a row of text takes.
int TextCells(const std::string& text);
// A note in reverse video at the right of the lowest row the program does not use (every cell
// blank in the default colours, the cursor elsewhere), so that it covers nothing the program
// shows; false when it uses every row. With cover, at the right of row 0 when it does.
bool PutBanner(std::vector<TermCell>& cells,
               int rows,
               int cols,
               const TermCursor& cursor,
               const std::string& text,
               bool cover);
