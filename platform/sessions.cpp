// The session manager that Tavrix starts with, and the calls that reach the one in force. The
// duties are files of their own: one start (sessionspawn.h), a batch side by side
// (startpool.h), the id table and the reaper (sessiontable.h), background programs
// (backgroundprograms.cpp) and the directory of the next start (currentdir.cpp).
#include "platform/sessions.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/sessionspawn.h"
#include "platform/sessiontable.h"
#include "platform/sessionterminalpool.h"
#include "platform/startpool.h"

namespace {

constexpr std::chrono::seconds kStopGrace{3};
// Fewer starts than this are made on the calling thread alone.
constexpr size_t kStartsSideBySide = 8;

std::atomic<SessionOutputs> outputs{SessionOutputs::kTerminals};
// Once one start of a batch has to wait for a terminal, the later ones wait behind it, untried:
// a terminal that frees goes to the first in line. Batches are made under the process lock,
// one at a time; the pool's threads read it without.
std::atomic<bool> batchWaits{false};

SessionStart StartInBatch(StartJob& job) {
  if (batchWaits.load()) {
    SessionStart result{ERROR_SMG_NO_SESSIONS, 0, 0};
    result.waitForTerminal = true;
    return result;
  }
  SessionStart result = SpawnSession(job.data, job.directory, outputs.load());
  if (result.waitForTerminal)
    batchWaits = true;
  return result;
}

class RealSessionManager : public SessionManager {
 public:
  void StartAll(std::vector<StartJob>& jobs) override {
    TrimTerminalPool();
    batchWaits = false;
    if (jobs.size() < kStartsSideBySide) {
      for (StartJob& job : jobs)
        job.result = StartInBatch(job);
      return;
    }
    // Never destroyed: its threads may wait on it until the process ends.
    static StartPool& pool = *new StartPool;
    pool.Run(jobs, StartInBatch);
  }

  SessionStart Start(const STARTDATA& data, const std::string& directory) override {
    return SpawnSession(data, directory, outputs.load());
  }

  uint16_t Set(uint32_t sessionId, const STATUSDATA& status) override {
    bool known = status.SelectInd == SET_SESSION_NON_SELECTABLE ? MakeSessionUnselectable(sessionId)
                                                                : KnowsSession(sessionId);
    return known ? 0 : ERROR_SMG_SESSION_NOT_FOUND;
  }

  uint16_t Stop(uint16_t, uint32_t sessionId) override {
    // A reserved id (pid 0) is no session yet: kill(0) would reach Tavrix's own group.
    pid_t pid = SessionProcess(sessionId);
    if (pid <= 0)
      return ERROR_SMG_SESSION_NOT_FOUND;
    if (kill(-pid, SIGTERM) != 0 && kill(pid, SIGTERM) != 0)
      return ERROR_SMG_SESSION_NOT_FOUND;
    try {
      std::thread([sessionId, pid] {
        std::this_thread::sleep_for(kStopGrace);
        SignalSessionGroup(sessionId, pid, SIGKILL);
      }).detach();
    } catch (const std::system_error&) {
      kill(-pid, SIGKILL);  // no thread to wait the grace time: no grace
    }
    return 0;
  }

  uint16_t Select(uint32_t sessionId) override {
    return SessionSelectable(sessionId) ? 0 : ERROR_SMG_SESSION_NOT_FOUND;
  }
};

RealSessionManager realManager;
std::atomic<SessionManager*> manager{&realManager};

}  // namespace

void SetSessionManager(SessionManager* m) {
  manager = m ? m : &realManager;
}
void SetSessionOutputs(SessionOutputs o) {
  outputs = o;
}
SessionManager* RealSessionManager() {
  return &realManager;
}

SessionStart DosStartSession(const STARTDATA& data) {
  return manager.load()->Start(data, DosQueryCurrentDir());
}
void DosStartSessions(std::vector<StartJob>& jobs) {
  manager.load()->StartAll(jobs);
}
void DosReadySessions(size_t starts) {
  if (manager.load() == &realManager && outputs.load() == SessionOutputs::kTerminals)
    ReadySessionTerminals(starts);
}
uint64_t DosTerminalsGivenBack() {
  return TerminalsGivenBack();
}
void DosWaitTerminalGivenBack(uint64_t seen, std::chrono::milliseconds most) {
  WaitForTerminalGivenBack(seen, most);
}
uint16_t DosSetSession(uint32_t id, const STATUSDATA& status) {
  return manager.load()->Set(id, status);
}
uint16_t DosStopSession(uint16_t scope, uint32_t id) {
  return manager.load()->Stop(scope, id);
}
uint16_t DosSelectSession(uint32_t id) {
  return manager.load()->Select(id);
}
