// Pseudo-terminals kept open between sessions: making and releasing one costs the kernel more
// than setting one back as it was. A terminal comes back only when its session has ended and
// nothing holds its other side; it is checked and reset when it is taken again, and closed at
// any doubt. The pool keeps what the busier of this minute and the last one started, and
// nothing once a minute has been quiet; once the next minute's starts are told, what they
// need. Before a minute whose starts nothing kept can serve (after start-up or a quiet spell)
// the pool is filled ahead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/sessionterminal.h"

// Over the kept terminals and the counts of the minute; taken after the process lock and the
// output lock, held briefly, and nothing is taken under it. Every function below takes it.
extern Mutex poolMutex TVX_ACQUIRED_AFTER(processLock);

// A terminal from the pool as a fresh one is: settings, 80 x 25, nothing to read, nobody on
// its other side but Tavrix's new hold. False when the pool has none that passes.
bool TakePooledTerminal(SessionTerminal& terminal) TVX_EXCLUDES(poolMutex);
// A fresh terminal was opened for a start: counted in the minute's need, and its settings
// noted as those every reused one gets back. path: its other side.
void NoteFreshTerminal(int master, const char* path) TVX_EXCLUDES(poolMutex);
// The reading side of a terminal whose session has ended and whose other side reads as
// closed; the pool takes it over (and closes it when it is not needed).
void ReturnPooledTerminal(int master) TVX_EXCLUDES(poolMutex);
// The next minute is to make this many starts: the pool gives back what it keeps beyond them
// and keeps no more of what comes back; how many terminals to open ahead for them, beyond
// those kept and those out that will come back. Those made are kept through that minute.
size_t TerminalsToReady(size_t starts) TVX_EXCLUDES(poolMutex);
// A terminal opened ahead, its other side opened and closed once, as a returned one is.
void AddReadyTerminal(int master, const char* path) TVX_EXCLUDES(poolMutex);
// Closes the kept terminal that waited longest, so that its descriptor serves another
// terminal's hold; false when none is kept.
bool CloseOnePooledTerminal() TVX_EXCLUDES(poolMutex);
// Closes the kept terminals that the last two minutes did not need.
void TrimTerminalPool() TVX_EXCLUDES(poolMutex);
// A minute has passed without a busy start: only what this minute started stays kept.
void QuietTerminalPool() TVX_EXCLUDES(poolMutex);
size_t PooledTerminals() TVX_EXCLUDES(poolMutex);
// How many times a terminal went back (to the pool or closed): starts that found none free
// wait until this count passes the one they saw, or at most `most`.
uint64_t TerminalsGivenBack() TVX_EXCLUDES(poolMutex);
void WaitForTerminalGivenBack(uint64_t seen, std::chrono::milliseconds most)
    TVX_EXCLUDES(poolMutex);
// A start took a terminal (or a pipe); it is out until it is given back to the pool, or
// closed elsewhere and told here.
void NoteTerminalTaken() TVX_EXCLUDES(poolMutex);
void NoteTerminalGivenBack() TVX_EXCLUDES(poolMutex);
// Terminals taken and not yet given back: while there are some, a start that finds none free
// can wait for one.
size_t TerminalsOut() TVX_EXCLUDES(poolMutex);
