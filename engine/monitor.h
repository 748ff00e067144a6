// The termination monitor: owns the termination queue, and for each ended session finds its
// entry in both lists, logs the end with the return code, moves the entry out of Running or
// MacroCHK, corrects the counters, checks the expected return code, shows the end notice,
// starts the program after a macro check that answered 1, and rebuilds the AT list once no AT
// session runs.
#pragma once

#include <cstdint>

struct QueueEntry;
struct TermElement;

[[noreturn]] void DRQueue();

// Acts on one element of the termination queue.
void HandleTermination(const TermElement& element);

// The notice box over the screen for up to five seconds (a waiting key ends it and stays for
// the program). 0 when shown, 1 when no pop-up could be had.
int EndNotice(uint16_t rc, const QueueEntry* entry);
// Draws the notice box on the calling thread's screen.
void PaintEndNotice(uint16_t rc, const QueueEntry* entry);

void CloseTermQueue();
