// The terminal a session runs on: a pseudo-terminal of 80 x 25 whose other side the child opens
// as its controlling terminal, or, when the system has no pseudo-terminal left, a pipe that
// catches its output. Tavrix keeps the reading side (close-on-exec, non-blocking).
#pragma once

#include <string>

constexpr int kSessionRows = 25;
constexpr int kSessionCols = 80;
// What the emulator behind every session terminal understands.
constexpr const char* kSessionTerm = "xterm-256color";

struct SessionTerminal {
  int master = -1;        // Tavrix's side: read output, write keys (a pseudo-terminal only)
  std::string slavePath;  // the child's side of a pseudo-terminal; empty for a pipe
  int pipeWrite = -1;     // the child's output side of a pipe
  bool IsTerminal() const { return !slavePath.empty(); }
};

// False only when neither a pseudo-terminal nor a pipe can be had; a pipe only when
// pseudoTerminal is false (tests).
bool OpenSessionTerminal(SessionTerminal& terminal, bool pseudoTerminal = true);
// The parent's copy of the child's side, once the child has started (or failed to).
void CloseChildSide(SessionTerminal& terminal);
// Also Tavrix's side, when the start failed.
void CloseSessionTerminal(SessionTerminal& terminal);
