#include "engine/notices.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/entrykey.h"
#include "engine/metrics.h"
#include "engine/runevent.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/mutex.h"
#include "platform/sessions.h"
#include "queue/outputfolder.h"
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
  uint64_t id;
  FailureNotice notice;
  int pollsLeft;  // waits for its run's record before the folder is passed instead
  std::optional<std::string> kept;  // its record's kept file, once filed ("": none)
};

struct Ended {
  FailureNotice notice;
  uint16_t result;
};

// Its own lock: the reaper tells ends under it, and it is never held while the process lock is
// taken.
Mutex noticeMutex TVX_ACQUIRED_AFTER(processLock);
std::condition_variable& noticeWake = *new std::condition_variable;
std::condition_variable& noticeIdle = *new std::condition_variable;
std::string& command TVX_GUARDED_BY(noticeMutex) = *new std::string;
std::map<EntryKey, Slot>& slots TVX_GUARDED_BY(noticeMutex) = *new std::map<EntryKey, Slot>;
std::deque<ToStart>& toStart TVX_GUARDED_BY(noticeMutex) = *new std::deque<ToStart>;
std::deque<Ended>& ended TVX_GUARDED_BY(noticeMutex) = *new std::deque<Ended>;
uint64_t nextId TVX_GUARDED_BY(noticeMutex) = 1;
uint64_t failures TVX_GUARDED_BY(noticeMutex) = 0;
int keepWaitMs TVX_GUARDED_BY(noticeMutex) = kKeepWaitMs;
bool threadStarted TVX_GUARDED_BY(noticeMutex) = false;

EntryKey KeyOf(const FailureNotice& n) {
  return EntryKey{n.at, n.id};
}

std::string Name(const FailureNotice& n) {
  char buf[32];
  snprintf(buf, sizeof buf, n.at ? "AT #%03d" : "Queue #%03d", n.queueNo);
  return buf;
}

// Records filed lately, for notices posted after their record (a run that had no output to
// keep is filed at once, before its notice is posted).
struct Filed {
  std::string folder;
  int64_t start;
  std::string kept;
};
constexpr size_t kFiledTold = 64;
std::deque<Filed>& filed TVX_GUARDED_BY(noticeMutex) = *new std::deque<Filed>;

void Queue(const FailureNotice& n) TVX_REQUIRES(noticeMutex) {
  ToStart s{nextId++, n, keepWaitMs / kKeepPollMs, std::nullopt};
  if (!n.failedStart.empty())
    s.kept = "";  // nothing is kept of a failed start
  for (const Filed& f : filed)
    if (f.folder == n.outputFolder && f.start == n.start)
      s.kept = f.kept;
  toStart.push_back(std::move(s));
}

// The history filed a run's record: a notice that waits for it can go.
void RunRecorded(const std::string& folder, const RunRecord& record) {
  {
    MutexLock lock(noticeMutex);
    filed.push_back(Filed{folder, record.start, record.kept});
    if (filed.size() > kFiledTold)
      filed.pop_front();
    for (ToStart& s : toStart)
      if (!s.kept && s.notice.outputFolder == folder && s.notice.start == record.start)
        s.kept = record.kept;
  }
  noticeWake.notify_all();
}

// The entry's command is done: the next waiting notice of the entry gets its turn.
void Release(const EntryKey& key) TVX_REQUIRES(noticeMutex) {
  auto it = slots.find(key);
  if (it == slots.end())
    return;
  Slot& slot = it->second;
  if (slot.waiting.empty()) {
    slots.erase(it);
    return;
  }
  Queue(slot.waiting.front());
  slot.waiting.pop_front();
}

// The path the notice names: the kept file its record names, else one kept under the run's
// start by other means, else the entry's folder.
std::string OutputOf(const FailureNotice& n, const std::string& kept) {
  std::string folder = KeptOutputRoot() + "/" + n.outputFolder;
  if (!kept.empty())
    return AbsolutePathOf(folder + "/" + kept);
  std::string stamp = RunFileStamp(n.start);
  for (const std::string& path : KeptRuns(KeptOutputRoot(), n.outputFolder)) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.compare(0, stamp.size(), stamp) == 0)
      return AbsolutePathOf(path);
  }
  return AbsolutePathOf(folder);
}

void CountFailure() {
  {
    MutexLock lock(noticeMutex);
    ++failures;
  }
  RefreshMetrics();
}

// False when the command could not start (logged).
bool Start(const FailureNotice& n, const std::string& output, const std::string& cmd) {
  int error = 0;
  pid_t pid = DosStartBackground(
      {"/bin/sh", "-c", cmd}, NoticeVariables(n, output),
      [n](uint16_t result) {
        {
          MutexLock lock(noticeMutex);
          ended.push_back(Ended{n, result});
        }
        noticeWake.notify_all();
      },
      error);
  if (pid > 0)
    return true;
  LOG(kLogBoth, "ERROR: Notice for %s Can't Start! RC: %d", Name(n).c_str(), error);
  CountFailure();
  return false;
}

// An end to tell, or a notice whose run's record is filed.
bool NoticeReady() TVX_REQUIRES(noticeMutex) {
  if (!ended.empty())
    return true;
  for (const ToStart& s : toStart)
    if (s.kept)
      return true;
  return false;
}

void NoticeThread() {
  MutexLock lock(noticeMutex);
  for (;;) {
    if (toStart.empty()) {
      while (!NoticeReady())
        lock.Wait(noticeWake);
    } else {
      // Notices wait for their runs' records, each a bounded time: counted in plain
      // intervals, no deadline on the clock, which a user (or faketime) may set anywhere.
      auto interval = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepPollMs);
      while (!NoticeReady() && lock.WaitUntil(noticeWake, interval)) {
      }
    }
    std::deque<Ended> done;
    done.swap(ended);
    std::deque<ToStart> starting = toStart;
    std::string cmd = command;
    lock.Unlock();

    for (const Ended& e : done)
      if (e.result != 0) {
        LOG(kLogBoth, "ERROR: Notice for %s Failed! RC: %03d", Name(e.notice).c_str(), e.result);
        CountFailure();
      }
    std::vector<uint64_t> handled, failed, notYet;
    for (const ToStart& s : starting) {
      if (!s.kept && s.pollsLeft > 0) {
        notYet.push_back(s.id);
        continue;
      }
      std::string output = OutputOf(s.notice, s.kept.value_or(""));
      handled.push_back(s.id);
      if (!Start(s.notice, output, cmd))
        failed.push_back(s.id);
    }

    lock.Lock();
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
  SetRunRecordedHook(RunRecorded);
  MutexLock lock(noticeMutex);
  command = cmd;
}

std::vector<std::string> NoticeVariables(const FailureNotice& n, const std::string& output) {
  return {
      "TAVRIX_ENTRY=" + std::to_string(n.queueNo),
      std::string("TAVRIX_LIST=") + (n.at ? "at" : "queue"),
      "TAVRIX_PROGRAM=" + n.program,
      "TAVRIX_OPTIONS=" + n.options,
      "TAVRIX_RC=" + (n.failedStart.empty() ? std::to_string(n.rc) : std::string()),
      "TAVRIX_EXPECTED_RC=" + std::to_string(n.expectedRc),
      "TAVRIX_START=" + std::to_string(n.start),
      "TAVRIX_END=" + std::to_string(n.end),
      "TAVRIX_OUTPUT=" + output,
      "TAVRIX_ID=" + n.id,
      "TAVRIX_FAILED_START=" + n.failedStart,
  };
}

void PostRunNotice(const RunEvent& event) {
  const QueueEntry* entry = event.entry;
  if (!entry || event.mode != kRunProgram)
    return;
  if (entry->notifyUser != 1 && entry->notifyUser != 2)
    return;
  bool failedStart = event.kind == RunEventKind::kFailedStart;
  if (!failedStart && (event.kind != RunEventKind::kEnded || event.rc == entry->expectedRc))
    return;
  FailureNotice n;
  n.at = event.at;
  n.id = event.key.id;
  n.queueNo = entry->queueNo;
  n.program = entry->program;
  // " " stands for none in the entry.
  n.options = entry->options() == " " ? "" : entry->options();
  n.rc = event.rc;
  n.expectedRc = entry->expectedRc;
  n.start = event.start;
  n.end = event.end;
  n.outputFolder = OutputFolderOf(kRunProgram, *entry);
  if (failedStart)
    n.failedStart = StartFailureWord(event.why);
  size_t dropped = 0;
  {
    MutexLock lock(noticeMutex);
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
      dropped = slot.waiting.size();
    }
  }
  noticeWake.notify_all();
  if (dropped)
    LOG(kLogBoth, "NOTE: Notice for %s Dropped!  %zu Waiting", Name(n).c_str(), dropped);
}

uint64_t NoticeFailures() {
  MutexLock lock(noticeMutex);
  return failures;
}

void SetNoticeKeepWait(int milliseconds) {
  MutexLock lock(noticeMutex);
  keepWaitMs = milliseconds;
}

void WaitNoticesDone() {
  MutexLock lock(noticeMutex);
  while (!slots.empty() || !toStart.empty() || !ended.empty())
    lock.Wait(noticeIdle);
}
