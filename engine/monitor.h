// The termination monitor: owns the termination queue, and for each ended session finds its
// entry, moves it out of Running or MacroCHK with the counters, and tells the end as one run
// event (engine/runevent.h: its log line, repaint, history record, metrics and notices); then
// starts the program after a macro check that answered 1, and rebuilds the AT list once no AT
// session runs.
#pragma once

#include <cstdint>

struct RunEvent;
struct TermElement;

// The monitor thread: waits on the termination queue and handles each end as it comes.
[[noreturn]] void DRQueue();

// Acts on one element of the termination queue.
void HandleTermination(const TermElement& element);

void CloseTermQueue();
