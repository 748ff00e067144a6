// Pseudo-terminals kept open between sessions: making and releasing one costs the kernel more
// than setting one back as it was. A terminal comes back only when its session has ended and
// nothing holds its other side; it is checked and reset when it is taken again, and closed at
// any doubt. The pool keeps what the busier of this minute and the last one started, and
// nothing once a minute has been quiet.
#pragma once

#include <cstddef>

#include "platform/sessionterminal.h"

// A terminal from the pool as a fresh one is: settings, 80 x 25, nothing to read, nobody on
// its other side but Tavrix's new hold. False when the pool has none that passes.
bool TakePooledTerminal(SessionTerminal& terminal);
// A fresh terminal was opened for a start: counted in the minute's need, and its settings
// noted as those every reused one gets back.
void NoteFreshTerminal(int master);
// The reading side of a terminal whose session has ended and whose other side reads as
// closed; the pool takes it over (and closes it when it is not needed).
void ReturnPooledTerminal(int master);
// Closes the kept terminals that the last two minutes did not need.
void TrimTerminalPool();
// A minute has passed without a busy start: only what this minute started stays kept.
void QuietTerminalPool();
size_t PooledTerminals();
