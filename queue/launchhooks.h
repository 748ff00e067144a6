// What the layers below the engine (the console's keys, the pipe) ask of the launcher
// (engine/launcher.h), which the engine registers at start-up. Until then nothing starts and
// nothing is stopped.
#pragma once

#include "queue/runstate.h"

struct QueueEntry;

struct LaunchHooks {
  int (*runQueue)(RunMode mode, QueueEntry* entry) = nullptr;   // RunQueue
  void (*stopEntrySession)(const QueueEntry& entry) = nullptr;  // StopEntrySession
};
void SetLaunchHooks(const LaunchHooks& hooks);

// RunQueue through the hook: 0 when a session was started, 1 when none was.
int LaunchEntry(RunMode mode, QueueEntry* entry);
// StopEntrySession through the hook.
void StopEntry(const QueueEntry& entry);
