// The scheduler's state that the engine, the pipe and the console all read and set: the two lists
// that own the entries for the whole run (queue/queue.h) and the flags passed between the
// threads. SchedulerState is their one owner and `scheduler` its only object; all of it is
// guarded by the process lock, so a caller holds a CritSec or says TVX_REQUIRES(processLock).
// The entries reached through a list are under the same lock.
#pragma once

#include <cstdint>

#include "platform/critsec.h"
#include "queue/queue.h"

class SchedulerState {
 public:
  // The data file's entries and the AT entries: walked, linked and counted by their users.
  EntryList& queueList() TVX_REQUIRES(processLock) { return queueList_; }
  EntryList& atList() TVX_REQUIRES(processLock) { return atList_; }
  // The list that counts the entry: the AT list for an AT entry, else the queue list.
  EntryList& ListOf(const QueueEntry& entry) TVX_REQUIRES(processLock) {
    return entry.atTime() ? atList_ : queueList_;
  }

  // While paused nothing starts; set and cleared by the console's Alt-P and the pipe.
  bool paused() const TVX_REQUIRES(processLock) { return paused_; }
  void Pause() TVX_REQUIRES(processLock) { paused_ = true; }
  void Resume() TVX_REQUIRES(processLock) { paused_ = false; }

  // While a dialog (the editor, a delete, a full-screen view) owns the screen, the list's
  // painters keep off.
  bool screenBusy() const TVX_REQUIRES(processLock) { return screenBusy_; }
  void TakeScreen() TVX_REQUIRES(processLock) { screenBusy_ = true; }
  void GiveScreenBack() TVX_REQUIRES(processLock) { screenBusy_ = false; }

  // The queueNo of the entry the console has selected, and that entry (none in an empty list).
  int16_t selectedNo() const TVX_REQUIRES(processLock) { return selectedNo_; }
  void Select(int queueNo) TVX_REQUIRES(processLock) {
    selectedNo_ = static_cast<int16_t>(queueNo);
  }
  QueueEntry* Selected() TVX_REQUIRES(processLock) {
    return FindQueue(static_cast<uint16_t>(selectedNo_));
  }

  // Set when the queue list was read anew: the console's current entry is gone, and the key
  // loop takes the first entry at its next key.
  bool listRebuilt() const TVX_REQUIRES(processLock) { return listRebuilt_; }
  void MarkListRebuilt() TVX_REQUIRES(processLock) { listRebuilt_ = true; }
  // Whether the list was read anew since the last call.
  bool TakeListRebuilt() TVX_REQUIRES(processLock) {
    bool rebuilt = listRebuilt_;
    listRebuilt_ = false;
    return rebuilt;
  }

  // Set by the end of the last AT session when the AT file's pending changes could not be
  // flushed then; the clock retries once a minute until it reloads the AT list.
  bool atReloadPending() const TVX_REQUIRES(processLock) { return atReloadPending_; }
  void MarkAtReloadPending() TVX_REQUIRES(processLock) { atReloadPending_ = true; }
  void AtReloadDone() TVX_REQUIRES(processLock) { atReloadPending_ = false; }

 private:
  EntryList queueList_ TVX_GUARDED_BY(processLock);
  EntryList atList_ TVX_GUARDED_BY(processLock);
  bool paused_ TVX_GUARDED_BY(processLock) = false;
  bool screenBusy_ TVX_GUARDED_BY(processLock) = false;
  int16_t selectedNo_ TVX_GUARDED_BY(processLock) = 1;
  bool listRebuilt_ TVX_GUARDED_BY(processLock) = false;
  bool atReloadPending_ TVX_GUARDED_BY(processLock) = false;
};

extern SchedulerState scheduler;
