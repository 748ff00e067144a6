#include "engine/livesessions.h"

#include <unordered_map>

#include "queue/queue.h"

namespace {

// Never destroyed: the monitor and the keeper's hand-off may ask for it while the process
// ends, after static destructors have begun.
std::unordered_map<uint32_t, LiveSession>& liveSessions TVX_GUARDED_BY(processLock) =
    *new std::unordered_map<uint32_t, LiveSession>;

}  // namespace

void RecordLiveSession(uint32_t sessionId, const LiveSession& session) {
  liveSessions[sessionId] = session;
}

bool HasLiveSession(const QueueEntry& entry) {
  return entry.sessionId != 0 && liveSessions.count(entry.sessionId) != 0;
}

bool MarkLiveSessionStopped(uint32_t sessionId, bool& macroCheck) {
  auto live = liveSessions.find(sessionId);
  if (live == liveSessions.end())
    return false;
  live->second.stopped = true;
  macroCheck = live->second.macroCheck;
  return true;
}

bool TakeLiveSession(uint32_t sessionId, LiveSession& session) {
  auto it = liveSessions.find(sessionId);
  if (it == liveSessions.end())
    return false;
  session = it->second;
  liveSessions.erase(it);
  return true;
}
