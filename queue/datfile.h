// The data file "Tavrix.DAT": read into the queue list, and rewritten through the work file
// "Tavrix.NDA" with one entry added, changed or removed. The work file is written whole,
// flushed to the disk and renamed over the data file in one step, so the data file is always
// either the old one or the new one. Both run inside the process lock.
#pragma once

#include <cstdint>
#include <string>

#include "log/pendingfile.h"
#include "platform/critsec.h"

struct QueueEntry;

constexpr const char* kDataFile = "Tavrix.DAT";
constexpr const char* kDataWorkFile = "Tavrix.NDA";

// Queue numbers are 16-bit: an entry past the last one would share a number, in either list.
constexpr uint16_t kMaxEntries = 65535;

enum DatFileRead { kReadBothFiles = 0, kReadDataFile = 1, kReadAtFile = 2 };
// Reads the data file, the AT file or both into their lists. At the start a data file without
// entries ends the program, and so does one that cannot be read; later an empty schedule is
// kept with one note (the AT entries, the clock and the pipe go on), and an unreadable file
// keeps the entries read before (DataFileLost). Lines are read whole; a schedule line longer
// than 255 characters is skipped with a note. At most 65535 entries are read, with a note for
// the rest.
void DatFile(DatFileRead which);
// Forgets that a schedule was read, as at the start (tests).
void ResetDatFile();

// The AT file's reader and writer (atpipe/atfile.h), registered at start-up, through which
// DatFile reloads the AT list and flushes its pending changes (none: the AT list stays empty).
struct AtFileHooks {
  bool (*atFileThere)() = nullptr;
  void (*loadAtFile)() = nullptr;
  uint16_t (*atLine)(AtLineMode mode, const std::string& text) = nullptr;
};
void SetAtFileHooks(const AtFileHooks& hooks);

// True while the data file cannot be read (gone, not a file, unreadable): the schedule read
// before is kept, and the clock tries the file again each minute. Told once in the log. Set and
// cleared only by the reader here.
bool DataFileLost() TVX_REQUIRES(processLock);
// True when the data file can be opened for reading now; false sets DataFileLost.
bool DataFileReadable();

enum RewriteOp { kRewriteAdd = 1, kRewriteDelete = 2, kRewriteModify = 3 };
// 0 rewritten; 1 the data file cannot be opened (nothing changed).
int DatRewrite(int operation, const QueueEntry* entry, const QueueEntry* newEntry);

// The data file's last-write time as recorded at the last read or rewrite.
extern int64_t recordedDataTime;
