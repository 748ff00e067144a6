// Cells for the views that show text beside the main screen (session screens, kept runs).
#pragma once

#include <string>
#include <vector>

#include "platform/termcell.h"

// One row of UTF-8 text from column 0, cut at cols cells; the rest of the row blank.
void PutTextRow(std::vector<TermCell>& cells, int cols, int row, const std::string& text,
                bool reverse = false);
// A note in reverse video at the right of row 0.
void PutBanner(std::vector<TermCell>& cells, int cols, const std::string& text);
