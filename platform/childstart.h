// The kernel's part of a session's start: a child that shares Tavrix's memory until it runs the
// program (no copy of the address space, no stack to map and unmap), becomes a session leader
// on its own terminal and keeps only its three streams.
#pragma once

#include <sys/types.h>

struct ChildStart {
  const char* program = nullptr;  // absolute
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  const char* terminal = nullptr;   // opened as the controlling terminal on 0, 1 and 2; or
  int output = -1;                  // 1 and 2 go here (-1: /dev/null), 0 reads /dev/null
  const char* directory = nullptr;  // changed to before the program runs; null: stays
};

// The child's pid, -1 when none could be made. error is set to why the program could not be
// started, 0 when it runs; a child that could not start it has ended, its end left to the reaper.
pid_t StartChild(const ChildStart& start, int& error);

// A descriptor that becomes readable when the process ends, for a process that is not this
// one's child too; -1 when the system cannot watch it (or it has ended and gone).
int WatchProcessEnd(pid_t pid);
// True while a process of that id runs (not one that ended and waits to be reaped).
bool ProcessExists(int pid);
