#include "engine/clockthread.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "app/state.h"
#include "atpipe/atfile.h"
#include "common/console.h"
#include "common/text.h"
#include "engine/launcher.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/datfile.h"
#include "queue/due.h"
#include "queue/queue.h"
#include "ui/mainscreen.h"

int16_t atReloadPending = 0;

namespace {

// Wake a little after the boundary, so the reading is surely in the new minute.
constexpr std::chrono::milliseconds kPastBoundary{20};

bool rescanPending = false;
bool announce = false;

void CheckDataFile() {
  if (!rescanPending) {
    int64_t time = FileModTime(kDataFile);
    if (time != recordedDataTime) {
      rescanPending = true;
      announce = true;
    }
  }
  // A rescan frees every entry, so it waits while the editor or the delete command holds one.
  if (rescanPending && NoneRunning(queueList) && !screenBusy) {
    LOG(1, "DataFile Altered!  Rescaning ...");
    rescanPending = false;
    if (NoneRunning(atList) && AR_ATLine(0, "Flush") == 1) {
      DatFile(0);
    } else {
      DatFile(1);
    }
  }
  if (rescanPending && announce) {
    announce = false;
    LOG(2, "NOTE: DataFile Altered!  Waiting for all Queue Entries to Terminate!");
    LOG(0, "NOTE: DataFile Altered!  Waiting for");
    LOG(0, "      all Queue Entries to Terminate");
    LOG(0, "      before rescaning...");
  }
}

// The removals of the started entries gather on the pending kill list and go out in one
// rewrite by the flush after the pass.
void StartDueAtEntries(const std::string& stamp) {
  std::vector<QueueEntry*> due;
  for (QueueEntry* e = atList.head; e; e = e->next)
    if (e->atTime && *e->atTime == stamp) due.push_back(e);
  if (due.empty()) return;
  {
    DeferAtRemovals gather;
    for (QueueEntry* e : due) RunQueue(0, e);
  }
  AR_ATLine(0, "Flush");
}

uint32_t MinuteNumber(const DateTime& t) {
  return ((t.year * 13u + t.month) * 32u + t.day) * 1440u + t.hours * 60u + t.minutes;
}

}  // namespace

void PaintClock(const DateTime& now) {
  CritSec lock;
  ConsoleMark mark = ConNote();
  ConTextColor(colorScheme.date);
  ConGotoXY(2, 5);
  ConPrintf("%29s", "");
  std::string date = DateLine(now);
  ConGotoXY(16 - static_cast<int>(date.size()) / 2, 5);
  ConPuts(date);
  ConGotoXY(14, 6);
  ConPrintf("%02d:%02d", now.hours, now.minutes);
  ConRestore(mark);
}

void ClockCycle(const DateTime& now) {
  CritSec lock;
  if (ShuttingDown()) return;
  PaintClock(now);
  if (paused) return;
  if (atReloadPending && NoneRunning(atList) && AR_ATLine(0, "Flush") == 1) {
    atReloadPending = 0;
    DatFile(2);
  }
  CheckDataFile();
  for (QueueEntry* e = queueList.head; e; e = e->next) {
    if (e->state == MacroCHK || e->state == Held || !IsDue(*e, now)) continue;
    if (e->state == Running) {
      LOG(1, "Queue #%03d, All ready running!", e->queueNo);
    } else {
      RunQueue(e->macro ? 1 : 0, e);
    }
  }
  StartDueAtEntries(MinuteStamp(now));
}

void ClockThread() {
  CritSec lock;
  // The minute in which the program started is never examined.
  DosSleepFor(TimeToNextMinute() + kPastBoundary);
  uint32_t lastMinute = 0;
  for (;;) {
    DateTime now = DosGetDateTime();
    uint32_t minute = MinuteNumber(now);
    if (minute != lastMinute) {  // never the same minute twice, even when woken early
      lastMinute = minute;
      ClockCycle(now);
    }
    DosSleepFor(TimeToNextMinute() + kPastBoundary);
  }
}

void ResetClockState() {
  rescanPending = false;
  announce = false;
  atReloadPending = 0;
}
