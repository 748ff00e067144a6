#include "engine/clockthread.h"

#include <chrono>
#include <unordered_set>
#include <vector>

#include "atpipe/atfile.h"
#include "atpipe/attime.h"
#include "engine/catchup.h"
#include "engine/launcher.h"
#include "engine/livesessions.h"
#include "engine/metrics.h"
#include "engine/runevent.h"
#include "engine/shuttingdown.h"
#include "engine/tellrunevent.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/sessions.h"
#include "queue/datfile.h"
#include "queue/due.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "ui/clockface.h"
#include "ui/mainscreen.h"

namespace {

// A gap forward this large is told even when its minutes are caught up.
constexpr int64_t kStepNoteMinutes = 5;

bool rescanPending = false;
bool announce = false;

void CheckDataFile() TVX_REQUIRES(processLock) {
  if (!rescanPending) {
    // A file that went is tried each minute; one that changed but cannot be read leaves the
    // schedule as it is, without waiting for the running entries.
    bool changed = DataFileLost()
                       ? DataFileReadable()
                       : FileModTime(kDataFile) != recordedDataTime && DataFileReadable();
    if (changed) {
      rescanPending = true;
      announce = true;
    }
  }
  // A rescan frees every entry, so it waits while the editor or the delete command holds one.
  if (rescanPending && NoneRunning(scheduler.queueList()) && !scheduler.screenBusy()) {
    LOG(kLogBoth, "DataFile Altered!  Rescaning ...");
    rescanPending = false;
    if (NoneRunning(scheduler.atList()) && AtFileSettled()) {
      DatFile(kReadBothFiles);
    } else {
      DatFile(kReadDataFile);
    }
  }
  if (rescanPending && announce) {
    announce = false;
    LOG(kLogFile, "NOTE: DataFile Altered!  Waiting for all Queue Entries to Terminate!");
    LOG(kLogScreen, "NOTE: DataFile Altered!  Waiting for");
    LOG(kLogScreen, "      all Queue Entries to Terminate");
    LOG(kLogScreen, "      before rescaning...");
  }
}

// An entry is considered once a wake-up, in the first examined minute in which it is due.
class Handled {
 public:
  explicit Handled(bool needed) : needed_(needed) {}
  bool First(const QueueEntry* e) { return !needed_ || seen_.insert(e).second; }

 private:
  bool needed_;
  std::unordered_set<const QueueEntry*> seen_;
};

// The pass's programs start side by side; what the starts log and show follows in list order.
void StartPass(const DueMinute& minute, Handled& handled) TVX_REQUIRES(processLock) {
  StartBatch batch;
  for (QueueEntry* e : scheduler.queueList()) {
    if (e->state == MacroCHK || e->state == Held)
      continue;
    if (minute.repeated && !RunsEveryHour(*e))
      continue;
    if (!IsDue(*e, minute.local) || !handled.First(e))
      continue;
    if (e->state == Running || HasLiveSession(*e)) {
      batch.Note([e]() TVX_REQUIRES(processLock) {
        TellRunEvent(RunEventOf(RunEventKind::kStillRunning, kRunProgram, *e));
      });
    } else {
      batch.Add(e->macro() ? kRunMacroCheck : kRunProgram, e);
    }
  }
  batch.Run();
}

// A repeated minute starts only AT entries that never started: one-shot, they cannot run twice.
void AtPass(const DueMinute& minute, bool& started) TVX_REQUIRES(processLock) {
  std::string stamp = MinuteStamp(minute.local);
  std::vector<QueueEntry*> due;
  for (QueueEntry* e : scheduler.atList())
    if (e->atTime() && *e->atTime() == stamp && (!minute.repeated || e->state == Ready))
      due.push_back(e);
  if (due.empty())
    return;
  ClaimAtStarts(due);
  StartBatch batch;
  for (QueueEntry* e : due)
    batch.Add(kRunProgram, e);
  batch.Run();
  ReleaseFailedClaims(due);
  started = true;
}

// AT entries that never started and whose minute came before the given one start now, oldest
// first, each with a note of how late: an accepted job runs late rather than never.
void StartOverdue(int64_t before) {
  DateTime now = DosGetDateTime();
  int64_t nowSeconds = WallMinuteOf(now) * 60 + now.seconds;
  std::vector<QueueEntry*> due = OverdueAtEntries(before, WallMinuteOf(now));
  if (due.empty())
    return;
  ClaimAtStarts(due);
  {
    DeferAtRemovals gather;
    StartBatch batch;
    for (QueueEntry* e : due) {
      int64_t late = nowSeconds - *RunMinuteOf(*e->atTime()) * 60;
      batch.Note([e, late] {
        std::string when(*e->atTime());
        when[when.find('\xFA')] = ' ';
        LOG(kLogBoth, "NOTE: AT Queue #%03d Runs Late by %s!  Due %s  %s", e->queueNo,
            LateText(late).c_str(), when.c_str(), e->program.c_str());
      });
      batch.Add(kRunProgram, e);
    }
    batch.Run();
  }
  ReleaseFailedClaims(due);
  AR_ATLine(kAtFlush, "Flush");
}

// Set when AT entries may have become overdue without their minute being examined: a pause,
// a gap given up, an AT list read anew.
bool wasPaused = false;
size_t atLoadsSeen = 0;

void Cycle(const DateTime& now, const WakePlan& plan) {
  CritSec lock;
  if (ShuttingDown())
    return;
  PaintClock(now);
  SetRepeatedSpanEnd(plan.freshFrom);
  if (scheduler.paused()) {
    wasPaused = true;
    return;
  }
  if (plan.notExamined > 0)
    LOG(kLogBoth, "NOTE: Time Gap!  %lld Minutes Ignored!",
        static_cast<long long>(plan.notExamined));
  if (plan.caughtUp >= kStepNoteMinutes)
    LOG(kLogBoth, "NOTE: Time Gap!  %lld Minutes Caught Up!",
        static_cast<long long>(plan.caughtUp));
  if (plan.setBack > 0)
    LOG(kLogBoth, "NOTE: Time Set Back %lld Minutes!", static_cast<long long>(plan.setBack));
  if (scheduler.atReloadPending() && NoneRunning(scheduler.atList()) && AtFileSettled()) {
    scheduler.AtReloadDone();
    DatFile(kReadAtFile);
  }
  CheckDataFile();
  if (plan.minutes.empty())
    return;
  if (plan.notExamined > 0 || wasPaused || AtFileLoads() != atLoadsSeen)
    StartOverdue(WallMinuteOf(plan.minutes.front().local));
  wasPaused = false;
  atLoadsSeen = AtFileLoads();
  Handled handled(plan.minutes.size() > 1);
  bool atStarted = false;
  {
    // The removals of started AT entries gather on the pending kill list and go out in one
    // rewrite by the flush after the passes.
    DeferAtRemovals gather;
    for (const DueMinute& minute : plan.minutes) {
      StartPass(minute, handled);
      AtPass(minute, atStarted);
    }
  }
  if (atStarted)
    AR_ATLine(kAtFlush, "Flush");
}

MinuteMarks marks;

// The starts the minute will make, counted before it comes.
size_t StartsDueAt(const DateTime& minute) TVX_REQUIRES(processLock) {
  size_t starts = 0;
  for (const QueueEntry* e : scheduler.queueList())
    if (e->state != Held && IsDue(*e, minute))
      ++starts;
  std::string stamp = MinuteStamp(minute);
  for (const QueueEntry* e : scheduler.atList())
    if (e->atTime() && *e->atTime() == stamp)
      ++starts;
  return starts;
}

// Their terminals made ahead, outside the lock: a minute after start-up or a quiet spell
// starts on terminals as ready as a busy minute's.
void ReadyForMinute(std::chrono::system_clock::time_point boundary) TVX_REQUIRES(processLock) {
  size_t starts = scheduler.paused() ? 0 : StartsDueAt(ToDateTime(boundary));
  WaitOutsideLock unlocked;  // told when none are due too: the kept terminals go back
  DosReadySessions(starts);
}

}  // namespace

void ClockCycle(const DateTime& now) {
  WakePlan plan;
  plan.minutes.push_back({now, false});
  Cycle(now, plan);
  RefreshMetrics();
}

void ClockStartAt(std::chrono::system_clock::time_point when) {
  CritSec lock;
  marks = MarksAt(when);
  // The minute of the start is never examined: what was due in it or before runs now.
  StartOverdue(marks.lastLocal + 1);
  atLoadsSeen = AtFileLoads();
}

void ClockWake(std::chrono::system_clock::time_point now) {
  CritSec lock;
  WakePlan plan = PlanWake(marks, now);
  Cycle(ToDateTime(now), plan);
  // Once a minute catches what changed beside the starts and ends (a reread, an added AT job).
  RefreshMetrics();
}

void ClockThread() {
  CritSec lock;
  auto now = DosGetTime();
  ClockStartAt(now);
  for (;;) {
    // One reading per wake-up, trusted: a wake before the boundary examines nothing and sleeps
    // on to it.
    auto boundary = NextMinuteBoundary(now);
    ReadyForMinute(boundary);
    DosSleepUntil(boundary);
    now = DosGetTime();
    ClockWake(now);
  }
}

void RescanDataFileNow() {
  CritSec lock;
  if (ShuttingDown())
    return;
  rescanPending = true;
  announce = true;
  CheckDataFile();
  RefreshMetrics();
}

void ResetClockState() {
  CritSec lock;
  rescanPending = false;
  announce = false;
  scheduler.AtReloadDone();
  wasPaused = false;
  SetRepeatedSpanEnd(std::nullopt);
}
