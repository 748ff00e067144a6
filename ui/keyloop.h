// The main thread's key loop: moves the selection through the queue list and runs the commands
// of the help bars on the selected entry. Plain and extended keys are kept apart; only
// lower-case letters are commands. With an empty list only the keys that need no entry act
// (leaving, paging, pause, colours, and Ins, which makes the new entry the only one).
#pragma once

#include "platform/critsec.h"

struct QueueEntry;

[[noreturn]] void KeyLoop();

// One key: extended tells an extended key (code is then its scan code). Returns the entry
// that is current afterwards.
QueueEntry* HandleKey(bool extended, int code, QueueEntry* current);

// Deletes the entry from the data file and the list; returns the new current entry.
QueueEntry* DeleteEntry(QueueEntry* entry) TVX_REQUIRES(processLock);

// The colour dialog of the support module ("c"), which the program registers at start-up
// (none: the key does nothing).
void SetColorDialogHook(void (*hook)());
