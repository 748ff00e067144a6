// One session's start: the program found and its words and environment made (TEXT of the
// inputs " /c TEXT" run through the command processor as "-c TEXT", the session's directory
// first in its PATH), a terminal taken (sessionterminal.h), and the child spawned on it
// (childstart.h) under an id reserved in the session table (sessiontable.h). Any thread, several
// side by side; each thread keeps its buffers from one start to the next, so that a start
// allocates only what its words outgrow.
#pragma once

#include <string>

#include "platform/sessions.h"

SessionStart SpawnSession(const STARTDATA& data,
                          const std::string& directory,
                          SessionOutputs outputs);
