/*
 * Turns key presses into moves of the list's arrow and commands on the selected entry. KeyLoop
 * reads a key and hands it, with the current entry, to HandleKey, which returns the entry that is
 * current afterwards. Three values have to agree after a move: selectionRow = S - T + 15, where T
 * is 1, 11, 21 and so on. The entry pointer names the same place, so moves of more than a line
 * look it up again from S.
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
int16_t& S = selectedNo;

int N() {
  return queueList.count;
}
int RowOf(int number) {
  return number - T + kFirstListRow;
}

QueueEntry* Current() {
  return FindQueue(static_cast<uint16_t>(S));
}

// One line up or down, a page turned when the arrow stands at the page's edge.
QueueEntry* LineUp(QueueEntry* current) {
  if (!current || !current->prev)
    return current;
  if (selectionRow != kFirstListRow) {
    --S;
    MoveArrow(selectionRow - 1);
  } else {
    T -= 10;
    PaintPage(FindQueue(static_cast<uint16_t>(T)));
    --S;
    MoveArrow(kLastListRow);
  }
  return current->prev;
}

QueueEntry* LineDown(QueueEntry* current) {
  if (!current || !current->next)
    return current;
  if (selectionRow != kLastListRow) {
    ++S;
    MoveArrow(selectionRow + 1);
  } else {
    T += 10;
    PaintPage(current->next);
    ++S;
    MoveArrow(kFirstListRow);
  }
  return current->next;
}

// The arrow on the list's last entry, shown on the page it is on.
void SelectLast(int lastRowShown) {
  S = static_cast<int16_t>(N());
  MoveArrow(lastRowShown);
}

void PageUp() {
  if (T > 1) {
    // The arrow needs no move here: it keeps its row, and rows with an entry are painted from
    // column 5 on, which leaves column 3 alone.
    T -= 10;
    PaintPage(FindQueue(static_cast<uint16_t>(T)));
    S -= 10;
  } else {
    S = 1;
    MoveArrow(kFirstListRow);
  }
}

void PageDown() {
  if (N() >= T + 10) {
    T += 10;
    int last = PaintPage(FindQueue(static_cast<uint16_t>(T)));
    S += 10;
    // The last page may be short: with 23 entries, S 18 on page 11 becomes 28 on page 21, past the
    // end, so the arrow goes to entry 23 on row 17, the row PaintPage returned.
    if (S > N())
      SelectLast(last);
  } else if (N() > 0) {
    SelectLast(RowOf(N()));
  }
}

void PageEnd() {
  if (N() >= T + 10) {
    S = static_cast<int16_t>(T + 9);
    MoveArrow(kLastListRow);
  } else if (N() > 0) {
    SelectLast(RowOf(N()));
  }
}

void ListEnd() {
  // Steps by whole pages from 1 so that T keeps its form: 23 entries give 1, 11, 21.
  T = 1;
  while (N() >= T + 10)
    T += 10;
  SelectLast(PaintPage(FindQueue(static_cast<uint16_t>(T))));
}

QueueEntry* Move(int scan, QueueEntry* current) {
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
      if (S == T)
        return current;
      S = T;
      MoveArrow(kFirstListRow);
      break;
    case kEnd:
      PageEnd();
      break;
    case kCtrlHome:
      if (S == 1)
        return current;
      T = 1;
      S = 1;
      PaintPage(queueList.head);
      MoveArrow(kFirstListRow);
      break;
    case kCtrlEnd:
      // An empty list must stop here: SelectLast would set S to 0 and put the arrow on row 14,
      // above the list.
      if (S == N() || N() == 0)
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

// The data file comes first: if its rewrite fails, the list in memory stays as it was and entry
// remains current. screenBusy keeps PaintRow and PaintState quiet while the list changes, and has
// to be 0 again before PaintPage, or the rows with entries would not be painted.
QueueEntry* DeleteEntry(QueueEntry* entry) {
  WaitForDataFile();
  screenBusy = 1;
  if (DatRewrite(kRewriteDelete, entry, nullptr) != 0) {
    LOG(kLogBoth, "Can't Delete Queue Record!");
    screenBusy = 0;
    return entry;
  }
  RemoveQueueEntry(entry);
  PaintCounters();
  // True when the last entry was the one deleted. Entry 11, alone on its page, gives S 10, T 1 and
  // the arrow on row 24. Deleting the only entry leaves S at 1.
  if (S == N() + 1 && S > 1) {
    --S;
    if (selectionRow == kFirstListRow)
      T -= 10;
    MoveArrow(RowOf(S));
  }
  screenBusy = 0;
  PaintPage(FindQueue(static_cast<uint16_t>(T)));
  return Current();
}

QueueEntry* HandleKey(bool extended, int code, QueueEntry* current) {
  CritSec lock;
  if (extended) {
    switch (code) {
      case kIns:
        return EditEntry(kCreate, current);
      case kDel:
        if (current && (current->state == Ready || current->state == Failed))
          return DeleteEntry(current);
        return current;
      case kAltP:
        SetPaused(paused == 1 ? 0 : 1);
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
  // Held for the whole loop and taken again by HandleKey and the painters, so it has to be a lock
  // its owner can enter more than once.
  CritSec lock;
  QueueEntry* current = nullptr;
  for (;;) {
    int code = ConGetKey();
    bool extended = code == 0;
    if (extended)
      code = ConGetKey();
    if ((!extended && code == 27) || (extended && code == kAltX))
      FatalExit(kExitNormal, "%s", "");
    // Set by ShowReloadedList. The old current may belong to the list that was replaced, so the
    // new head takes its place before HandleKey uses it.
    if (listRebuilt == 1) {
      current = queueList.head;
      listRebuilt = 0;
    }
    ConTextColor(colorScheme.arrow);
    current = HandleKey(extended, code, current);
  }
}
