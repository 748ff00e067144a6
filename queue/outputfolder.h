// Where an entry's runs keep their output, below the kept-output root (terminals/keptoutput.h).
#pragma once

#include <string>

#include "queue/runstate.h"

struct QueueEntry;

// The entry's folder of kept output for a run of mode 0 or 1.
std::string OutputFolderOf(RunMode mode, const QueueEntry& entry);
