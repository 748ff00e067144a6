// What the layers below the engine (the console's keys, the pipe) ask of the launcher
// (engine/launcher.h), which the engine registers at start-up. Until then nothing starts and
// nothing is stopped.
#pragma once

struct QueueEntry;

struct LaunchHooks {
  int (*runQueue)(int mode, QueueEntry* entry) = nullptr;        // RunQueue
  void (*stopEntrySession)(const QueueEntry& entry) = nullptr;  // StopEntrySession
};
void SetLaunchHooks(const LaunchHooks& hooks);

// RunQueue through the hook: 0 when a session was started, 1 when none was.
int LaunchEntry(int mode, QueueEntry* entry);
// StopEntrySession through the hook.
void StopEntry(const QueueEntry& entry);
