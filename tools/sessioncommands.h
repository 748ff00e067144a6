// tvxctl's commands for running sessions and kept runs:
//
//   output NUMBER [--run K] [-n LINES] [--follow]
//                              the latest (K-th latest) kept run of an entry (its last LINES
//                              lines), or, with --follow, the running session's transcript:
//                              what it printed so far, each line once it is finished, then
//                              the last screen
//   screen NUMBER [--color]    the running session's 25 rows as text (with colours)
//   attach NUMBER              the running session drawn here, keys to it; Ctrl-] detaches,
//                              Ctrl-] twice sends Ctrl-] to the program
#pragma once

#include <string>
#include <vector>

enum SessionExit { kNoEntry = 4, kNoSession = 5, kNoKeptRun = 6 };

// The exit code, or -1 when words is not one of these commands.
int SessionCommand(const std::vector<std::string>& words);
