/*
 * Holds starts in first-come order, with a deque for the order and a set that tells membership
 * without a scan. Both hold the same entries, so joining and either way of leaving change the two
 * together. The running counter goes up on joining and comes down once on the way out.
 */
#include "queue/waitingstarts.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "queue/queue.h"
#include "queue/schedulerstate.h"

namespace {

// Neither container is ever destroyed, so a call late in the process's exit still finds them.
std::deque<WaitingStart>& line = *new std::deque<WaitingStart>;
std::unordered_set<const QueueEntry*>& inLine = *new std::unordered_set<const QueueEntry*>;

// The counter its start goes up in (runstate.cpp's MarkStarted).
uint16_t& CounterOf(const WaitingStart& start) TVX_REQUIRES(processLock) {
  if (start.mode == kRunMacroCheck)
    return RunningCounter(scheduler.queueList(), OS2);
  return RunningCounter(scheduler.ListOf(*start.entry), start.entry->sessionType);
}

void Uncount(const WaitingStart& start) TVX_REQUIRES(processLock) {
  uint16_t& running = CounterOf(start);
  // The counter is unsigned: a step below 0 would wrap to 65535.
  if (running > 0)
    --running;
}

}  // namespace

bool JoinStartLine(QueueEntry& entry, RunMode mode) {
  if (!inLine.insert(&entry).second)
    return false;
  line.push_back(WaitingStart{mode, &entry});
  ++CounterOf(line.back());
  return true;
}

bool WaitsToStart(const QueueEntry& entry) {
  return inLine.count(&entry) != 0;
}

size_t StartsWaiting() {
  return line.size();
}

std::vector<WaitingStart> TakeWaitingStarts(size_t most) {
  size_t n = std::min(most, line.size());
  std::vector<WaitingStart> taken(line.begin(), line.begin() + static_cast<long>(n));
  line.erase(line.begin(), line.begin() + static_cast<long>(n));
  for (const WaitingStart& start : taken) {
    inLine.erase(start.entry);
    Uncount(start);
  }
  return taken;
}

void LeaveStartLine(QueueEntry* entry) {
  if (!inLine.erase(entry))
    return;
  // The set held the entry, so the deque does too and the search cannot miss.
  auto it = std::find_if(line.begin(), line.end(),
                         [entry](const WaitingStart& s) { return s.entry == entry; });
  // Uncounted before the erase, which ends the element that `it` points to.
  Uncount(*it);
  line.erase(it);
}
