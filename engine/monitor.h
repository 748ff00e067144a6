// The termination monitor: owns the termination queue, and for each ended session finds its
// entry in both lists, logs the end with the return code, moves the entry out of Running or
// MacroCHK, corrects the counters, checks the expected return code, posts the end notice (a
// thread of its own shows it: the monitor never waits for one), starts the program after a
// macro check that answered 1, and rebuilds the AT list once no AT session runs.
#pragma once

#include <cstdint>

struct TermElement;

[[noreturn]] void DRQueue();

// Acts on one element of the termination queue.
void HandleTermination(const TermElement& element);

void CloseTermQueue();
