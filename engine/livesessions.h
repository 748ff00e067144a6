// The sessions the launcher started whose end the monitor has not handled yet: what each was
// counted as, and its output. An entry may have changed state meanwhile (a stop by the pipe
// sets Ready) or be gone; its session's end is still counted once and its output kept. The
// launcher records a start, the monitor takes the end, the clock, the late starts and the
// shutdown ask whether an entry's latest session still runs. Under the process lock.
#pragma once

#include <cstdint>

#include "platform/critsec.h"

struct QueueEntry;

struct LiveSession {
  uint64_t run = 0;  // terminals/sessionoutput.h; 0 none
  bool macroCheck = false;
  bool at = false;
  bool stopped = false;     // Tavrix asked it to stop
  int16_t sessionType = 0;  // the counter it went up in
};

void RecordLiveSession(uint32_t sessionId, const LiveSession& session) TVX_REQUIRES(processLock);
// True while the entry's latest session has not ended: no second copy may start.
bool HasLiveSession(const QueueEntry& entry) TVX_REQUIRES(processLock);
// Notes that Tavrix asked the session to stop; false when it is none of Tavrix's. macroCheck
// tells what it runs.
bool MarkLiveSessionStopped(uint32_t sessionId, bool& macroCheck) TVX_REQUIRES(processLock);
// Takes the session's record, once; false when it was none of Tavrix's.
bool TakeLiveSession(uint32_t sessionId, LiveSession& session) TVX_REQUIRES(processLock);
