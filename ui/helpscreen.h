// F1 on the main screen: every key and what it does, the states and the marks of the list, the
// session view's hot key, the files Tavrix reads and writes and the tvxctl commands, on one
// screen. Any key goes back.
#pragma once

#include <string>
#include <vector>

// A help screen: the title on row 1, the lines from row 2 on (23 at most), "Press any key to
// return" at the bottom; waits for one key (an extended key is read whole).
void ShowHelpScreen(const std::string& title, const std::vector<std::string>& lines);
// Paints it on the calling thread's screen.
void PaintHelpScreen(const std::string& title, const std::vector<std::string>& lines);

// The main screen's help text, a line a row.
std::vector<std::string> MainHelpLines();
void ShowMainHelp();
