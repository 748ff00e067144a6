#include "platform/sessiontable.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/termqueue.h"

Mutex sessionsMutex;

namespace {

constexpr uint32_t kMaxSessionId = 65535;
// How long the reaper lets the ends that follow the first gather: a minute's jobs end close
// together, and one wake-up of the reaper and of the monitor then serves many.
constexpr std::chrono::milliseconds kGatherEnds{2};

struct Session {
  pid_t pid = 0;  // 0: reserved, its start not made yet
  bool selectable = true;
};

// Never destroyed: the reaper waits on them until the process ends.
std::condition_variable& childrenChanged = *new std::condition_variable;
std::map<uint32_t, Session>& sessions TVX_GUARDED_BY(sessionsMutex) =
    *new std::map<uint32_t, Session>;
// The recorded sessions' ids by their process: an end is found without a walk through all.
std::unordered_map<pid_t, uint32_t>& sessionOfPid TVX_GUARDED_BY(sessionsMutex) =
    *new std::unordered_map<pid_t, uint32_t>;
// Reaped before their start was recorded (starts run side by side), with their result.
std::map<pid_t, uint16_t>& unclaimed TVX_GUARDED_BY(sessionsMutex) = *new std::map<pid_t, uint16_t>;
// Could not run their program, not reaped yet.
std::set<pid_t>& failedChildren TVX_GUARDED_BY(sessionsMutex) = *new std::set<pid_t>;
// Programs that are no session, told their end by the reaper.
std::map<pid_t, std::function<void(uint16_t)>>& background TVX_GUARDED_BY(sessionsMutex) =
    *new std::map<pid_t, std::function<void(uint16_t)>>;
bool reaperStarted TVX_GUARDED_BY(sessionsMutex) = false;
uint32_t lastSessionId TVX_GUARDED_BY(sessionsMutex) = 0;

uint16_t ResultOfStatus(int status) {
  return WIFEXITED(status)     ? static_cast<uint16_t>(WEXITSTATUS(status))
         : WIFSIGNALED(status) ? static_cast<uint16_t>(128 + WTERMSIG(status))
                               : 0;
}

// One child's end: a session's end joins the batch to report, a background program's the
// calls to make once the lock is let go.
void NoteEnd(pid_t pid,
             int status,
             std::vector<TermElement>& batch,
             std::vector<std::function<void()>>& calls) TVX_REQUIRES(sessionsMutex) {
  uint16_t result = ResultOfStatus(status);
  if (failedChildren.erase(pid))
    return;
  if (auto b = background.find(pid); b != background.end()) {
    calls.push_back([ended = std::move(b->second), result] { ended(result); });
    background.erase(b);
    return;
  }
  auto session = sessionOfPid.find(pid);
  if (session == sessionOfPid.end()) {
    unclaimed[pid] = result;
    return;
  }
  batch.push_back(TermElement{static_cast<uint16_t>(session->second), result});
  // The id is free again only once its end is on the queue: it goes there before the lock does.
  sessions.erase(session->second);
  sessionOfPid.erase(session);
}

bool AnyChild() TVX_REQUIRES(sessionsMutex) {
  return !sessions.empty() || !background.empty();
}

// Every end that is there shortly after the reaper wakes is taken at once and reported as one
// batch, in the order the ends came.
[[noreturn]] void Reap() {
  std::vector<std::pair<pid_t, int>> ended;
  std::vector<TermElement> batch;
  std::vector<std::function<void()>> calls;
  for (;;) {
    {
      MutexLock lock(sessionsMutex);
      while (!AnyChild())
        lock.Wait(childrenChanged);
    }
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    ended.clear();
    std::this_thread::sleep_for(kGatherEnds);
    do {
      ended.emplace_back(pid, status);
    } while ((pid = waitpid(-1, &status, WNOHANG)) > 0);
    batch.clear();
    {
      MutexLock lock(sessionsMutex);
      for (auto [child, how] : ended)
        NoteEnd(child, how, batch, calls);
      PostTerminations(batch.data(), batch.size());
    }
    for (auto& call : calls)
      call();
    calls.clear();
  }
}

// A new child is there to wait for.
void ChildAdded() TVX_REQUIRES(sessionsMutex) {
  if (!reaperStarted) {
    try {
      std::thread(Reap).detach();
      reaperStarted = true;
    } catch (const std::system_error&) {
      // Tried again at the next start; the ends wait in the kernel meanwhile.
    }
  }
  childrenChanged.notify_all();
}

void ForgetLocked(pid_t pid) TVX_REQUIRES(sessionsMutex) {
  if (!unclaimed.erase(pid))
    failedChildren.insert(pid);
}

}  // namespace

uint32_t ReserveSessionId() {
  MutexLock lock(sessionsMutex);
  for (uint32_t i = 1; i <= kMaxSessionId; ++i) {
    uint32_t id = (lastSessionId + i - 1) % kMaxSessionId + 1;
    if (sessions.count(id))
      continue;
    lastSessionId = id;
    sessions[id] = Session{};
    return id;
  }
  return 0;
}

void RecordSession(uint32_t id, pid_t pid) {
  MutexLock lock(sessionsMutex);
  auto ended = unclaimed.find(pid);
  if (ended == unclaimed.end()) {
    sessions[id].pid = pid;
    sessionOfPid[pid] = id;
    ChildAdded();
    return;
  }
  PostTermination(TermElement{static_cast<uint16_t>(id), ended->second});
  unclaimed.erase(ended);
  sessions.erase(id);
}

void ReleaseSessionId(uint32_t id, pid_t failedChild) {
  MutexLock lock(sessionsMutex);
  if (failedChild > 0)
    ForgetLocked(failedChild);
  sessions.erase(id);
}

void RecordBackground(pid_t pid, std::function<void(uint16_t)> ended) {
  MutexLock lock(sessionsMutex);
  if (auto done = unclaimed.find(pid); done != unclaimed.end()) {
    uint16_t result = done->second;
    unclaimed.erase(done);
    lock.Unlock();
    ended(result);
    return;
  }
  background[pid] = std::move(ended);
  ChildAdded();
}

void ForgetChild(pid_t pid) {
  MutexLock lock(sessionsMutex);
  ForgetLocked(pid);
}

pid_t SessionProcess(uint32_t id) {
  MutexLock lock(sessionsMutex);
  auto it = sessions.find(id);
  return it == sessions.end() ? 0 : it->second.pid;
}

bool SignalSessionGroup(uint32_t id, pid_t pid, int sig) {
  MutexLock lock(sessionsMutex);
  auto it = sessions.find(id);
  return it != sessions.end() && it->second.pid == pid && kill(-pid, sig) == 0;
}

bool KnowsSession(uint32_t id) {
  MutexLock lock(sessionsMutex);
  return sessions.count(id) != 0;
}

bool MakeSessionUnselectable(uint32_t id) {
  MutexLock lock(sessionsMutex);
  auto it = sessions.find(id);
  if (it == sessions.end())
    return false;
  it->second.selectable = false;
  return true;
}

bool SessionSelectable(uint32_t id) {
  MutexLock lock(sessionsMutex);
  auto it = sessions.find(id);
  return it != sessions.end() && it->second.selectable;
}
