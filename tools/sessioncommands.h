// tvxctl's commands for running sessions and kept runs:
//
//   output NUMBER [--run K] [--follow]   the latest (K-th latest) kept run of an entry, or the
//                                        running session's output as it comes
//   screen NUMBER                        the running session's screen as text
//   attach NUMBER                        the running session's screen here, keys to it; Ctrl-]
//                                        detaches
#pragma once

#include <string>
#include <vector>

enum SessionExit { kNoEntry = 4, kNoSession = 5, kNoKeptRun = 6 };

// The exit code, or -1 when words is not one of these commands.
int SessionCommand(const std::vector<std::string>& words);
