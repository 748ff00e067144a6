// The process's own memory.
#pragma once

// Gives the pages that freed memory left behind back to the system: a minute with a thousand
// sessions leaves most of its peak free but resident.
void ReturnFreeMemory();
