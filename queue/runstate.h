// Every change of an entry's run state, with the list counters that go with it: the key loop,
// the pipe, the launcher, the monitor and the editor change an entry only through these. None
// paints; the caller shows the result. Caller holds the process lock.
#pragma once

#include <cstdint>

#include "platform/critsec.h"

struct EntryList;
struct QueueEntry;

// What a start runs: the entry's program, or its macro check through the command processor.
enum RunMode { kRunProgram = 0, kRunMacroCheck = 1 };

// A session of the entry started: its ids and output are kept, its start time noted, and it is
// counted as running in its list (a macro check always as an OS2 session of the queue list).
void MarkStarted(QueueEntry& entry,
                 RunMode mode,
                 uint32_t sessionId,
                 uint32_t processId,
                 uint64_t outputRun,
                 int64_t now) TVX_REQUIRES(processLock);
// The start failed before or at the kernel's part.
void MarkFailed(QueueEntry& entry);

// Skips the entry (true) or releases it (false); false when it runs or already is so.
bool SetSkipped(QueueEntry& entry, bool skipped);
// The pipe's stop: the entry is Ready at once, its session ends later. False when not running.
bool MarkStopping(QueueEntry& entry);

// The editor holds an entry while it is modified, and gives it back Ready.
void MarkHeld(QueueEntry& entry);
void ReleaseHeld(QueueEntry& entry);

// The entry's session is gone: its ids and output handle go.
void ForgetSession(QueueEntry& entry);
// A queue-list run ended with rc: counted down in the type it went up in; Ready unless the
// pipe has stopped or skipped it meanwhile.
void MarkRunEnded(QueueEntry& entry, uint16_t rc, int16_t countedType) TVX_REQUIRES(processLock);
// A macro check ended: counted down; true when the entry was still checking (now Ready).
bool MarkCheckEnded(QueueEntry& entry) TVX_REQUIRES(processLock);
// An AT run ended: the entry is Ended and leaves the AT list's counts (it stays in the list).
void MarkAtEnded(QueueEntry& entry, uint16_t rc) TVX_REQUIRES(processLock);
// A session whose entry is gone ended: its count goes all the same.
void ReleaseRunningCount(EntryList& list, int16_t countedType);

// Unlinks a queue-list entry, frees it and numbers the list again.
void RemoveQueueEntry(QueueEntry* entry) TVX_REQUIRES(processLock);
// Unlinks the AT entry *link points to (link then points to the next) and frees it; the other
// AT entries keep their numbers.
void RemoveAtEntry(QueueEntry** link) TVX_REQUIRES(processLock);
