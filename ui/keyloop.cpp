/*
 * Reads one key at a time and turns it into a command on the queue list or its selected entry.
 * KeyLoop keeps the current entry and passes it to HandleKey, which returns the entry to carry
 * into the next key. While the selection moves, three values must agree: the scheduler's selected
 * number, the page's first number T, and the arrow's row in selectionRow. A move that turns the
 * page therefore changes T and paints before it places the arrow.
 */
#include "ui/keyloop.h"

#include "common/colorscheme.h"
#include "common/console.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/scancodes.h"
#include "platform/sessions.h"
#include "queue/datfile.h"
#include "queue/launchhooks.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"
#include "ui/editor.h"
#include "ui/helpscreen.h"
#include "ui/historyview.h"
#include "ui/logview.h"
#include "ui/mainscreen.h"
#include "ui/sessionlist.h"
#include "ui/sessionview.h"

namespace {

void (*colorDialog)() = nullptr;
int16_t& T = pageTop;

// The selected entry's number, as the rules of the moves name it.
int S() TVX_REQUIRES(processLock) {
  return scheduler.selectedNo();
}
void Select(int number) TVX_REQUIRES(processLock) {
  scheduler.Select(number);
}

int N() TVX_REQUIRES(processLock) {
  return scheduler.queueList().count;
}
// Holds only for numbers on the page shown, T to T + 9: with T at 21, entry 23 is on row 23 - 21 +
// 15 = 17.
int RowOf(int number) {
  return number - T + kFirstListRow;
}

QueueEntry* Current() TVX_REQUIRES(processLock) {
  return scheduler.Selected();
}

// One line up or down, a page turned when the arrow stands at the page's edge.
QueueEntry* LineUp(QueueEntry* current) TVX_REQUIRES(processLock) {
  if (!current || !current->prev)
    return current;
  if (selectionRow != kFirstListRow) {
    Select(S() - 1);
    MoveArrow(selectionRow - 1);
  } else {
    // The arrow is on the page's first entry, so the entry before it ends the previous page: from
    // entry 11, T goes from 11 to 1 and entry 10 is on row 24.
    T -= 10;
    PaintPage(FindQueue(static_cast<uint16_t>(T)));
    Select(S() - 1);
    MoveArrow(kLastListRow);
  }
  return current->prev;
}

QueueEntry* LineDown(QueueEntry* current) TVX_REQUIRES(processLock) {
  if (!current || !current->next)
    return current;
  if (selectionRow != kLastListRow) {
    Select(S() + 1);
    MoveArrow(selectionRow + 1);
  } else {
    T += 10;
    PaintPage(current->next);
    Select(S() + 1);
    MoveArrow(kFirstListRow);
  }
  return current->next;
}

// The arrow on the list's last entry, shown on the page it is on.
void SelectLast(int lastRowShown) TVX_REQUIRES(processLock) {
  Select(N());
  MoveArrow(lastRowShown);
}

void PageUp() TVX_REQUIRES(processLock) {
  if (T > 1) {
    T -= 10;
    PaintPage(FindQueue(static_cast<uint16_t>(T)));
    // The arrow keeps its row: every page before this one is full, so the entry ten lower stands
    // on the same row.
    Select(S() - 10);
  } else {
    Select(1);
    MoveArrow(kFirstListRow);
  }
}

void PageDown() TVX_REQUIRES(processLock) {
  if (N() >= T + 10) {
    T += 10;
    // PaintPage blanks unused rows from column 3, which wipes an arrow standing there, so
    // SelectLast has to draw it again. With 13 entries, T at 1 and entry 7 selected, T becomes 11,
    // number 17 is past the end, and entry 13 is selected on row 17.
    int last = PaintPage(FindQueue(static_cast<uint16_t>(T)));
    Select(S() + 10);
    if (S() > N())
      SelectLast(last);
  } else if (N() > 0) {
    SelectLast(RowOf(N()));
  }
}

void PageEnd() TVX_REQUIRES(processLock) {
  if (N() >= T + 10) {
    Select(T + 9);
    MoveArrow(kLastListRow);
  } else if (N() > 0) {
    SelectLast(RowOf(N()));
  }
}

void ListEnd() TVX_REQUIRES(processLock) {
  T = 1;
  while (N() >= T + 10)
    T += 10;
  SelectLast(PaintPage(FindQueue(static_cast<uint16_t>(T))));
}

QueueEntry* Move(int scan, QueueEntry* current) TVX_REQUIRES(processLock) {
  switch (scan) {
    case kUp:
      return LineUp(current);
    case kDown:
      return LineDown(current);
    case kPgUp:
      PageUp();
      break;
    case kPgDn:
      PageDown();
      break;
    case kHome:
      if (S() == T)
        return current;
      Select(T);
      MoveArrow(kFirstListRow);
      break;
    case kEnd:
      PageEnd();
      break;
    case kCtrlHome:
      if (S() == 1)
        return current;
      T = 1;
      Select(1);
      PaintPage(scheduler.queueList().head);
      MoveArrow(kFirstListRow);
      break;
    case kCtrlEnd:
      if (S() == N() || N() == 0)
        return current;
      ListEnd();
      break;
    default:
      return current;
  }
  return Current();
}

}  // namespace

void SetColorDialogHook(void (*hook)()) {
  colorDialog = hook;
}

QueueEntry* DeleteEntry(QueueEntry* entry) {
  WaitForDataFile();
  scheduler.TakeScreen();
  // The data file comes first: when its rewrite fails, the entry stays in the list and stays
  // current, so list and file still agree.
  if (DatRewrite(kRewriteDelete, entry, nullptr) != 0) {
    LOG(kLogBoth, "Can't Delete Queue Record!");
    scheduler.GiveScreenBack();
    return entry;
  }
  RemoveQueueEntry(entry);
  PaintCounters();
  // True when the last entry was deleted, which leaves the selected number one past the end. With
  // 11 entries and T at 11, deleting entry 11 selects 10, takes T back to 1 and puts the arrow on
  // row 24.
  if (S() == N() + 1 && S() > 1) {
    Select(S() - 1);
    if (selectionRow == kFirstListRow)
      T -= 10;
    MoveArrow(RowOf(S()));
  }
  scheduler.GiveScreenBack();
  // Painted only after the screen is given back, since PaintRow writes nothing while screenBusy
  // holds.
  PaintPage(FindQueue(static_cast<uint16_t>(T)));
  return Current();
}

QueueEntry* HandleKey(bool extended, int code, QueueEntry* current) {
  CritSec lock;
  // Extended codes are handled apart because their numbers overlap the letters: Ctrl-Right is 116,
  // and so is 't'.
  if (extended) {
    switch (code) {
      case kIns:
        return EditEntry(kCreate, current);
      case kDel:
        if (current && (current->state == Ready || current->state == Failed))
          return DeleteEntry(current);
        return current;
      case kAltP:
        SetPaused(scheduler.paused() ? 0 : 1);
        return current;
      case kFrontScan:
        TakeFrontRequest();
        return current;
      case kF1:
        ShowMainHelp();
        return current;
      default:
        return Move(code, current);
    }
  }
  if (code == 'c') {
    // While this is set, BringToFront makes no request, so a starting session does not cover the
    // dialog.
    dialogOpen = true;
    if (colorDialog)
      colorDialog();
    dialogOpen = false;
    return current;
  }
  if (code == 'l') {
    ShowLogView();
    return current;
  }
  if (code == 'p') {
    ShowSessionList(GoToSession);
    return current;
  }
  if (!current)
    return current;
  switch (code) {
    case 'e':
      LaunchEntry(kRunProgram, current);
      break;
    case 'g':
      GoToSession(current);
      break;
    case 'h':
      ShowHistoryView(*current);
      break;
    case 'm':
      return EditEntry(kModify, current);
    case 'v':
      return EditEntry(kView, current);
    case 's':
      if (SetSkipped(*current, current->skip == 0))
        PaintState(current);
      break;
    case 't':
      if (current->state == Running)
        StopEntry(*current);
      break;
    default:
      break;
  }
  return current;
}

void KeyLoop() {
  CritSec lock;
  QueueEntry* current = nullptr;
  for (;;) {
    int code = ConGetKey();
    bool extended = code == 0;
    if (extended)
      code = ConGetKey();
    if ((!extended && code == 27) || (extended && code == kAltX))
      FatalExit(kExitNormal, "%s", "");
    // The list can be rebuilt while the loop waits for a key, and current may then point to an
    // entry that is gone. So this stands after the read and before current is used; the head
    // matches the arrow, which ShowReloadedList puts on the first row.
    if (scheduler.TakeListRebuilt())
      current = scheduler.queueList().head;
    ConTextColor(colorScheme.arrow);
    current = HandleKey(extended, code, current);
  }
}
