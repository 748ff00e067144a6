// The terminal a session runs on: a pseudo-terminal of 80 x 25 whose other side the child opens
// as its controlling terminal, or, when the system has no pseudo-terminal left, a pipe that
// catches its output. Tavrix keeps the reading side (close-on-exec, non-blocking) and, for a
// pseudo-terminal, a hold on the other side until the session's process has ended: a program
// that closes or redirects its streams leaves the terminal open, so it is never hung up.
// A terminal kept from an ended session (sessionterminalpool.h) is taken before a fresh one
// is made.
#pragma once

#include <string>

constexpr int kSessionRows = 25;
constexpr int kSessionCols = 80;
// What the emulator behind every session terminal understands.
constexpr const char* kSessionTerm = "xterm-256color";

// Descriptors a start leaves free for the log, the pipe and the files: a start that would
// leave fewer fails, so its failure can still be logged.
constexpr int kSpareDescriptors = 24;

struct SessionTerminal {
  int master = -1;        // Tavrix's side: read output, write keys (a pseudo-terminal only)
  int hold = -1;          // Tavrix's own descriptor of the child's side of a pseudo-terminal
  std::string slavePath;  // the child's side of a pseudo-terminal; empty for a pipe
  int pipeWrite = -1;     // the child's output side of a pipe
  bool IsTerminal() const { return !slavePath.empty(); }
};

enum class TerminalOpened {
  kOpened,
  kWait,  // none free now, and the sessions that hold some give them back as they end
  kNone,
};
// kNone when neither a pseudo-terminal nor a pipe can be had, or when opening one would leave
// fewer than kSpareDescriptors free; kWait instead while earlier sessions hold terminals that
// come back (sessionterminalpool.h's TerminalsOut). A pipe only when pseudoTerminal is false
// (tests), or no pseudo-terminal is left and none of Tavrix's will come back.
TerminalOpened OpenSessionTerminal(SessionTerminal& terminal, bool pseudoTerminal = true);
// Fills the kept terminals ahead of a minute with this many starts, when nothing kept will
// serve them (sessionterminalpool.h); as many as leave the spare and a hold for each, and
// leave the system's other programs some pseudo-terminals.
void ReadySessionTerminals(size_t starts);
// The parent's copy of the child's output side of a pipe, once the child has started (or
// failed to).
void CloseChildSide(SessionTerminal& terminal);
// Everything still open in it, when the start failed.
void CloseSessionTerminal(SessionTerminal& terminal);

// Descriptors that can still be opened under the soft limit.
long FreeDescriptors();
// The limit that sessions' descriptors count against: the hard one, which the first start
// raises the soft one to.
long SessionDescriptorLimit();
// Pseudo-terminals the kernel can still make (/proc/sys/kernel/pty/max less nr), for all of
// the system's programs; very many when that cannot be read.
long FreePseudoTerminals();
