#include "engine/latestarts.h"

#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "engine/launcher.h"
#include "engine/livesessions.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/sessions.h"
#include "queue/waitingstarts.h"

namespace {

// Starts tried at a time: a round goes on while all of them start.
constexpr size_t kStartsPerTry = 64;
// A descriptor that frees without a terminal going back (a viewer's socket, a file) is not
// told: looked for this often while starts wait.
constexpr std::chrono::milliseconds kLookAgain{50};

bool starterRunning TVX_GUARDED_BY(processLock) = false;
int lateStarts TVX_GUARDED_BY(processLock) = 0;       // made late since the last note
int64_t firstLate TVX_GUARDED_BY(processLock) = 0;    // the minute of the first of them
int64_t noteMinute TVX_GUARDED_BY(processLock) = -1;  // the minute of the last note
// The late starter sleeps on it with the process lock let go; StartLate wakes it under the
// process lock. Held briefly.
Mutex joinedMutex TVX_ACQUIRED_AFTER(processLock);
// Never destroyed: the late starter waits on it until the process ends.
std::condition_variable& joined = *new std::condition_variable;
bool someJoined TVX_GUARDED_BY(joinedMutex) = false;

// Once the line is empty, or a minute after the first uncounted late start; at most one note
// a minute: what a later round of the same minute starts late waits for the next one.
void NoteLateStarts() TVX_REQUIRES(processLock) {
  int64_t minute = DosGetEpochSeconds() / 60;
  if (lateStarts == 0 || minute == noteMinute || (StartsWaiting() != 0 && firstLate == minute))
    return;
  LOG(kLogBoth, "NOTE: No Terminal Free!  %d Start(s) Made Late", lateStarts);
  lateStarts = 0;
  noteMinute = minute;
}

// Starts the first in line while terminals come; false when one had to wait again.
bool TryWaitingStarts() TVX_REQUIRES(processLock) {
  while (StartsWaiting() != 0) {
    std::vector<WaitingStart> starts = TakeWaitingStarts(kStartsPerTry);
    StartBatch batch;
    for (const WaitingStart& start : starts)
      batch.Add(start.mode, start.entry);
    batch.Run();
    bool waitsAgain = false;
    for (const WaitingStart& start : starts) {
      waitsAgain = waitsAgain || WaitsToStart(*start.entry);
      // Refused or failed now (skipped meanwhile, shutting down) is no late start.
      if (HasLiveSession(*start.entry) && lateStarts++ == 0)
        firstLate = DosGetEpochSeconds() / 60;
    }
    if (waitsAgain)
      return false;
  }
  return true;
}

void LateStarter() {
  CritSec lock;
  for (;;) {
    if (StartsWaiting() == 0) {
      NoteLateStarts();
      // Late starts not yet noted are noted at the next minute.
      bool toNote = lateStarts != 0;
      std::chrono::seconds toNextMinute(60 - DosGetEpochSeconds() % 60);
      WaitOutsideLock unlocked;
      MutexLock wait(joinedMutex);
      auto deadline = std::chrono::steady_clock::now() + toNextMinute;
      while (!someJoined) {
        if (!toNote) {
          wait.Wait(joined);
        } else if (!wait.WaitUntil(joined, deadline)) {
          break;
        }
      }
      someJoined = false;
      continue;
    }
    uint64_t seen = DosTerminalsGivenBack();
    bool allStarted = TryWaitingStarts();
    NoteLateStarts();
    if (!allStarted) {
      WaitOutsideLock unlocked;
      DosWaitTerminalGivenBack(seen, kLookAgain);
    }
  }
}

}  // namespace

void StartLate(RunMode mode, QueueEntry* entry) {
  if (!JoinStartLine(*entry, mode))
    return;
  if (!starterRunning) {
    try {
      std::thread(LateStarter).detach();
      starterRunning = true;
    } catch (const std::system_error&) {
      // Tried again by the next start that waits; the line keeps its place meanwhile.
    }
  }
  MutexLock wake(joinedMutex);
  someJoined = true;
  joined.notify_one();
}
