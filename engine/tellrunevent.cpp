/*
 * Passes an event through its consumers in a fixed order and does the console's part itself. While
 * a group is open, a counter repaint is only remembered, and the outermost group's end paints once
 * for all of them. State words are not held back.
 */
#include "engine/tellrunevent.h"

#include "engine/endnotice.h"
#include "engine/metrics.h"
#include "engine/notices.h"
#include "engine/runevent.h"
#include "engine/runlog.h"
#include "engine/runrecord.h"
#include "queue/queue.h"
#include "ui/mainscreen.h"

namespace {

void (*foregroundStartHook)(const QueueEntry&) = nullptr;
int groups TVX_GUARDED_BY(processLock) = 0;  // RunEventGroup levels
bool countersChanged TVX_GUARDED_BY(processLock) = false;

void RepaintCounters() TVX_REQUIRES(processLock) {
  if (groups > 0) {
    countersChanged = true;
    return;
  }
  PaintCounters();
}

void BringStartToFront(const QueueEntry& entry) {
  if (foregroundStartHook)
    foregroundStartHook(entry);
}

void RepaintForRunEvent(const RunEvent& e) TVX_REQUIRES(processLock) {
  switch (e.kind) {
    case RunEventKind::kStarted:
      RepaintCounters();
      if (!e.at)
        PaintState(e.entry);
      if (e.foreground)
        BringStartToFront(*e.entry);
      break;
    case RunEventKind::kEnded:
    case RunEventKind::kChecked:
      RepaintCounters();
      // The counters are repainted even for a deleted entry; what follows needs the entry.
      if (!e.entry)
        break;
      // An ended AT entry no longer counts as an entry and shows no state word.
      if (!e.at)
        PaintState(e.entry);
      // A check's end posts no end notice, whatever notifyUser holds.
      if (e.kind == RunEventKind::kEnded && (e.entry->notifyUser == 1 || e.entry->notifyUser == 2))
        PostEndNotice(e.rc, *e.entry);
      break;
    case RunEventKind::kFailedStart:
      if (e.at)
        RepaintCounters();
      PaintState(e.entry);
      break;
    case RunEventKind::kSkipped:
      PaintState(e.entry);
      break;
    default:
      break;
  }
}

}  // namespace

void SetForegroundStartHook(void (*hook)(const QueueEntry&)) {
  foregroundStartHook = hook;
}

RunEventGroup::RunEventGroup() {
  ++groups;
}

RunEventGroup::~RunEventGroup() {
  // With two nested groups the inner end takes the level from 2 to 1 and paints nothing; the outer
  // reaches 0 and paints, if a repaint was asked for.
  if (--groups == 0 && countersChanged) {
    countersChanged = false;
    PaintCounters();
  }
}

void TellRunEvent(const RunEvent& event) {
  LogRunEvent(event);
  RepaintForRunEvent(event);
  RecordRunEvent(event);
  NoteRunEvent(event);
  PostRunNotice(event);
}
