/*
 * Turns a run's unexpected return code into one execution of the user's shell command.
 * PostFailureNotice copies what it needs from the entry and queues it; a detached thread looks for
 * the run's kept output file, starts the command and later takes in its end. A slot per entry key
 * holds back that entry's further notices until its command has ended, while commands of different
 * entries can run side by side. Lists, slots and settings are shared under noticeMutex; file
 * lookups, process starts and log lines happen outside it.
 */
#include "engine/notices.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/entrykey.h"
#include "engine/launcher.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/sessions.h"
#include "queue/queue.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"

namespace {

struct Slot {
  bool busy = false;  // its command runs, or is about to start
  std::deque<FailureNotice> waiting;
};

constexpr int kKeepPollMs = 50;

struct ToStart {
  // Finds this element again after the thread has worked on a copy of the list without the lock.
  uint64_t id;
  FailureNotice notice;
  int pollsLeft;  // looks for its kept file before the folder is passed instead
};

struct Ended {
  FailureNotice notice;
  uint16_t result;
};

// Its own lock: the reaper tells ends under it, and it is never held while the process lock is
// taken.
std::mutex noticeMutex;
// These refer to objects that are never freed, so no static destructor takes them from the
// detached thread while the process exits.
std::condition_variable& noticeWake = *new std::condition_variable;
std::condition_variable& noticeIdle = *new std::condition_variable;
std::string& command = *new std::string;
std::map<EntryKey, Slot>& slots = *new std::map<EntryKey, Slot>;
std::deque<ToStart>& toStart = *new std::deque<ToStart>;
std::deque<Ended>& ended = *new std::deque<Ended>;
uint64_t nextId = 1;
int keepWaitMs = kKeepWaitMs;
bool threadStarted = false;

EntryKey KeyOf(const FailureNotice& n) {
  return EntryKey{n.at, n.queueNo, n.program};
}

std::string Name(const FailureNotice& n) {
  char buf[32];
  snprintf(buf, sizeof buf, n.at ? "AT #%03d" : "Queue #%03d", n.queueNo);
  return buf;
}

// Caller holds noticeMutex.
void Queue(const FailureNotice& n) {
  // The wait becomes a number of looks: 5000 ms / 50 gives 100 more after the first, and a wait
  // under 50 ms gives 0, so the first look decides.
  toStart.push_back(ToStart{nextId++, n, keepWaitMs / kKeepPollMs});
}

// The entry's command is done: the next waiting notice of the entry gets its turn.
void Release(const EntryKey& key) {
  auto it = slots.find(key);
  if (it == slots.end())
    return;
  Slot& slot = it->second;
  if (slot.waiting.empty()) {
    // An entry without a slot has no command running or queued; WaitNoticesDone relies on this.
    slots.erase(it);
    return;
  }
  // The slot stays busy as the turn passes on. front() is a reference, so the notice is copied
  // before the pop.
  Queue(slot.waiting.front());
  slot.waiting.pop_front();
}

// The run's kept file, once the keeper has written it; empty until then.
std::string KeptFile(const FailureNotice& n) {
  std::string stamp = RunFileStamp(n.start);
  for (const std::string& path : KeptRuns(KeptOutputRoot(), n.outputFolder)) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.compare(0, stamp.size(), stamp) == 0)
      return AbsolutePathOf(path);
  }
  return "";
}

// False when the command could not start (logged).
bool Start(const FailureNotice& n, const std::string& output, const std::string& cmd) {
  int error = 0;
  // The callback holds its own copy of the notice, since it can run long after this call. It only
  // queues the end; NoticeThread logs it and releases the entry.
  pid_t pid = DosStartBackground(
      {"/bin/sh", "-c", cmd}, NoticeVariables(n, output),
      [n](uint16_t result) {
        {
          std::lock_guard<std::mutex> lock(noticeMutex);
          ended.push_back(Ended{n, result});
        }
        noticeWake.notify_all();
      },
      error);
  if (pid > 0)
    return true;
  LOG(kLogBoth, "ERROR: Notice for %s Can't Start! RC: %d", Name(n).c_str(), error);
  return false;
}

void NoticeThread() {
  std::unique_lock<std::mutex> lock(noticeMutex);
  for (;;) {
    if (toStart.empty()) {
      noticeWake.wait(lock, [] { return !ended.empty() || !toStart.empty(); });
    } else {
      // Polls for the kept files of the notices that wait for one. A plain interval: no
      // deadline on the clock, which a user (or faketime) may set anywhere.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(kKeepPollMs));
      lock.lock();
    }
    std::deque<Ended> done;
    done.swap(ended);
    // A copy, because PostFailureNotice may add to the list while the lock is off.
    std::deque<ToStart> starting = toStart;
    std::string cmd = command;
    lock.unlock();

    // LOG takes the process lock, and PostFailureNotice takes noticeMutex with that lock held:
    // logging under noticeMutex could leave two threads waiting for each other.
    for (const Ended& e : done)
      if (e.result != 0)
        LOG(kLogBoth, "ERROR: Notice for %s Failed! RC: %03d", Name(e.notice).c_str(), e.result);
    std::vector<uint64_t> handled, failed, notYet;
    for (const ToStart& s : starting) {
      std::string output = KeptFile(s.notice);
      if (output.empty()) {
        if (s.pollsLeft > 0) {
          notYet.push_back(s.id);
          continue;
        }
        output = AbsolutePathOf(KeptOutputRoot() + "/" + s.notice.outputFolder);
      }
      handled.push_back(s.id);
      if (!Start(s.notice, output, cmd))
        failed.push_back(s.id);
    }

    lock.lock();
    // Notices queued by this are in neither handled nor notYet, so the loop below leaves them for
    // the next round.
    for (const Ended& e : done)
      Release(KeyOf(e.notice));
    auto has = [](const std::vector<uint64_t>& ids, uint64_t id) {
      return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    for (auto it = toStart.begin(); it != toStart.end();) {
      if (has(notYet, it->id))
        --it->pollsLeft;
      if (!has(handled, it->id)) {
        ++it;
        continue;
      }
      EntryKey key = KeyOf(it->notice);
      bool startFailed = has(failed, it->id);
      it = toStart.erase(it);
      if (startFailed)
        Release(key);
    }
    noticeIdle.notify_all();
  }
}

}  // namespace

void SetNoticeCommand(const std::string& cmd) {
  std::lock_guard<std::mutex> lock(noticeMutex);
  command = cmd;
}

std::vector<std::string> NoticeVariables(const FailureNotice& n, const std::string& output) {
  return {
      "TAVRIX_ENTRY=" + std::to_string(n.queueNo),
      std::string("TAVRIX_LIST=") + (n.at ? "at" : "queue"),
      "TAVRIX_PROGRAM=" + n.program,
      "TAVRIX_OPTIONS=" + n.options,
      "TAVRIX_RC=" + std::to_string(n.rc),
      "TAVRIX_EXPECTED_RC=" + std::to_string(n.expectedRc),
      "TAVRIX_START=" + std::to_string(n.start),
      "TAVRIX_END=" + std::to_string(n.end),
      "TAVRIX_OUTPUT=" + output,
  };
}

void PostFailureNotice(const QueueEntry& entry, uint16_t rc, int64_t end) {
  if (entry.notifyUser != 1 && entry.notifyUser != 2)
    return;
  if (rc == entry.expectedRc)
    return;
  // Copied while the caller holds the process lock: the thread works later without it, when the
  // entry may have changed or gone.
  FailureNotice n;
  n.at = entry.atTime().has_value();
  n.queueNo = entry.queueNo;
  n.program = entry.program;
  // " " stands for none in the entry.
  n.options = entry.options() == " " ? "" : entry.options();
  n.rc = rc;
  n.expectedRc = entry.expectedRc;
  // KeptFile finds the run's file by this time, so lastStart must still be that of the run that
  // ended.
  n.start = entry.lastStart;
  n.end = end;
  n.outputFolder = OutputFolderOf(kRunProgram, entry);
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(noticeMutex);
    if (command.empty())
      return;
    if (!threadStarted) {
      try {
        std::thread(NoticeThread).detach();
        threadStarted = true;
      } catch (const std::system_error&) {
        // Tried again at the next notice; this one waits meanwhile.
      }
    }
    Slot& slot = slots[KeyOf(n)];
    if (!slot.busy) {
      slot.busy = true;
      Queue(n);
    } else if (slot.waiting.size() < kWaitingPerEntry) {
      slot.waiting.push_back(n);
    } else {
      // With one command running and eight notices waiting, a tenth ends here and dropped becomes
      // 8. The log line waits until noticeMutex is let go.
      dropped = slot.waiting.size();
    }
  }
  noticeWake.notify_all();
  if (dropped)
    LOG(kLogBoth, "NOTE: Notice for %s Dropped!  %zu Waiting", Name(n).c_str(), dropped);
}

void SetNoticeKeepWait(int milliseconds) {
  std::lock_guard<std::mutex> lock(noticeMutex);
  keepWaitMs = milliseconds;
}

void WaitNoticesDone() {
  std::unique_lock<std::mutex> lock(noticeMutex);
  // A running command has left toStart but keeps its slot, so only empty slots show that it has
  // ended.
  noticeIdle.wait(lock, [] { return slots.empty() && toStart.empty() && ended.empty(); });
}
