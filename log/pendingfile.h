// Two small file operations shared with other subsystems.
#pragma once

#include <cstdint>
#include <string>

// The AT file writer's modes (atpipe/atfile.h: AR_ATLine): kAtFlush writes what waits (text
// "Flush", or "TERM" at shutdown), kAtAddLine adds the line, kAtRemoveLine removes every equal
// line. Declared here, the lowest layer that hands lines to it.
enum AtLineMode { kAtFlush = 0, kAtAddLine = 1, kAtRemoveLine = 2 };

// Replays a pending file left by an earlier run and deletes it. Mode 1 appends its lines to the
// target; mode 2 removes each of its lines from the AT file (the target), held open meanwhile
// so that all removals land in one rewrite by the final flush. 0 when done, 1 when either
// file could not be opened or the lines could not be appended whole (the pending file then
// stays).
int MergePendingFile(int mode, const std::string& target, const std::string& pendingName);

// Before Tavrix appends to or reads one of its line files: a last AT line that a kill left
// without its line end was never answered as accepted, and is cut off with a note rather than
// run cut short; any other text there (a line written by hand) gets its line end.
void DropTornLine(const std::string& name);

// The AT file's writer (atpipe/atfile.h: AR_ATLine) that mode 2 removes and flushes the lines
// through, registered at start-up; without it mode 2 answers 1 and the pending file stays.
void SetPendingAtWriter(uint16_t (*atLine)(AtLineMode mode, const std::string& text));

// 1 when the file cannot be opened for appending with exclusive sharing (someone holds it, or
// it cannot be written), else 0; a missing file is created empty.
int FileInUse(const std::string& name);
