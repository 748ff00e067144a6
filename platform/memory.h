// The process's own memory.
#pragma once

// One allocator arena however many threads start sessions and read them: memory freed by one
// thread is reused by the next and can be given back, instead of lying in an arena per thread
// (the threads allocate little while they start sessions). Called once, before the threads
// start.
void LimitMemoryArenas();

// Gives the pages that freed memory left behind back to the system: a minute with a thousand
// sessions leaves most of its peak free but resident.
void ReturnFreeMemory();
