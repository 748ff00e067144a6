// The data file "Tavrix.DAT": read into the queue list, and rewritten through the work file
// "Tavrix.NDA" with one entry added, changed or removed. The work file is written whole,
// flushed to the disk and renamed over the data file in one step, so the data file is always
// either the old one or the new one. Both run inside the process lock.
#pragma once

#include <cstdint>
#include <string>

struct QueueEntry;

constexpr const char* kDataFile = "Tavrix.DAT";
constexpr const char* kDataWorkFile = "Tavrix.NDA";

// 0 the data file and the AT file, 1 the data file only, 2 the AT file only. A missing data
// file or one without entries ends the program.
void DatFile(int which);

enum RewriteOp { kRewriteAdd = 1, kRewriteDelete = 2, kRewriteModify = 3 };
// 0 rewritten; 1 the data file cannot be opened (nothing changed).
int DatRewrite(int operation, const QueueEntry* entry, const QueueEntry* newEntry);

// The data file's last-write time as recorded at the last read or rewrite.
extern int64_t recordedDataTime;
