/*
 * Passes start and stop requests to the registered functions; with none registered, a start
 * returns 1.
 */
#include "queue/launchhooks.h"

namespace {

LaunchHooks launcher;

}  // namespace

void SetLaunchHooks(const LaunchHooks& hooks) {
  launcher = hooks;
}

int LaunchEntry(RunMode mode, QueueEntry* entry) {
  return launcher.runQueue ? launcher.runQueue(mode, entry) : 1;
}

void StopEntry(const QueueEntry& entry) {
  if (launcher.stopEntrySession)
    launcher.stopEntrySession(entry);
}
