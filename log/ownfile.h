// Tavrix's own files (the data file, the AT file, the pending files, the settings file, the
// log) are used only when they are files, or links to one. A name that stands for something
// else (a FIFO, a folder, a device) is taken as a missing file, and what was found is logged
// once, until the name is a file again or gone.
#pragma once

#include <string>

#include "log/log.h"
#include "platform/files.h"

// SharedFile::Open, with the note above when the name is not a file.
bool OpenOwnFile(SharedFile& file,
                 const std::string& name,
                 OpenMode mode,
                 Share share = Share::Exclusive,
                 LogKind logKind = kLogBoth);

// True when the name is a file; a name that is something else is noted as above.
bool OwnFileThere(const std::string& name, LogKind logKind = kLogBoth);
