/*
 * Paints the main screen from the scheduler's lists and keeps the two values that tell which part
 * of the queue is in view, pageTop and selectionRow. PaintPage walks the list from a given entry
 * and has PaintRow write each row, while PaintState rewrites just the state word of an entry on
 * the page. The arrow has column 3 to itself and is moved apart from the rows, which start at
 * column 5. Painters take the process lock themselves and also run under callers that hold it, so
 * the lock must allow nesting.
 */
#include "ui/mainscreen.h"

#include <cstdio>
#include <string>

#include "common/colorscheme.h"
#include "common/console.h"
#include "common/support_api.h"
#include "common/usertext.h"
#include "platform/critsec.h"
#include "queue/queue.h"

int16_t pageTop = 1;
int16_t selectionRow = kFirstListRow;

namespace {

// Covers the same states as StateWord; a new state needs a case in both, as WriteStateWord writes
// nothing for a state without a word.
uint16_t StateColor(uint16_t state) {
  switch (state) {
    case Ready:
      return colorScheme.ready;
    case Running:
      return colorScheme.running;
    case Failed:
      return colorScheme.failed;
    case Skipped:
      return colorScheme.skipped;
    case MacroCHK:
      return colorScheme.macroChk;
    default:
      return colorScheme.text;
  }
}

void WriteStateWord(const QueueEntry* entry) {
  const char* word = StateWord(entry->state);
  if (!word)
    return;
  ConTextColor(StateColor(entry->state));
  ConPuts(word);
}

// The leading blank of " PM/" makes it as wide as "OS2/" and "VDM/", so what follows lines up. A
// PM entry with screenMode 2 and minimized 1 gives " PM/WIND/MIN".
std::string SessionInfo(const QueueEntry* e) {
  std::string info;
  if (e->sessionType == PM)
    info += " PM/";
  if (e->sessionType == OS2)
    info += "OS2/";
  if (e->sessionType == VDM)
    info += "VDM/";
  if (e->screenMode == 1)
    info += "FULL/";
  if (e->screenMode == 2)
    info += "WIND/";
  if (e->minimized == 0)
    info += "MAX";
  if (e->minimized == 1)
    info += "MIN";
  return info;
}

void WriteHelpBars() {
  ConTextColor(colorScheme.mainDim);
  ConGotoXY(3, 2);
  ConPuts("INS-Create, DEL-Kill, Execute, Goto, Modify, Skip, Terminate");
  ConGotoXY(3, 3);
  ConPuts("View, Colors, Log, PM, ALT-P Pause, F1-Help, ESC-Exit, Hist");
  struct Piece {
    int row, col;
    const char* text;
  };
  // The keys are written over the dim text, so each column must follow the wording above: "DEL" is
  // 12 characters into its line, hence column 3 + 12 = 15. The fields are row then column, the
  // reverse of ConGotoXY.
  static constexpr Piece kKeys[] = {{2, 3, "INS"}, {2, 15, "DEL"}, {2, 25, "E"},   {2, 34, "G"},
                                    {2, 40, "M"},  {2, 48, "S"},   {2, 54, "T"},   {3, 3, "V"},
                                    {3, 9, "C"},   {3, 17, "L"},   {3, 22, "P"},   {3, 26, "ALT"},
                                    {3, 30, "P"},  {3, 39, "F1"},  {3, 48, "ESC"}, {3, 58, "H"}};
  ConTextColor(colorScheme.mainBright);
  for (const Piece& p : kKeys) {
    ConGotoXY(p.col, p.row);
    ConPuts(p.text);
  }
}

}  // namespace

// The words are padded to one width so that PaintState can write a new word over the old one
// without blanking it first.
const char* StateWord(uint16_t state) {
  switch (state) {
    case Ready:
      return "Ready   ";
    case Running:
      return "Running ";
    case Failed:
      return "Failed  ";
    case Skipped:
      return "Skipped ";
    case MacroCHK:
      return "MacroCHK";
    default:
      return nullptr;
  }
}

void PaintRow(const QueueEntry* e, int row) {
  CritSec lock;
  if (scheduler.screenBusy())
    return;
  ConTextColor(colorScheme.text);
  ConGotoXY(5, row);
  ConPrintf("%74s", "");
  ConGotoXY(5, row);
  ConPrintf("%03d ", e->queueNo);
  ConPuts(e->typeOverride == 1 ? "*" : " ");
  ConPuts(SessionInfo(e));
  ConPuts(e->notFound == 1 ? " *" : "  ");
  // 45 columns for the program and its options; a UTF-8 character takes its cells.
  int programCells = UserTextCells(e->program);
  // A program this wide leaves no useful room for options, so they are dropped and the program is
  // cut at 45 cells. Otherwise a 12-cell program, a blank and up to 44 - 12 = 32 cells of options
  // make 45, which ends before the state word at column 70.
  if (programCells >= 40) {
    ConPutsUser(e->program.substr(0, UserTextFit(e->program, 45)));
  } else {
    ConPutsUser(e->program);
    ConPuts(" ");
    ConPutsUser(std::string(e->options().substr(0, UserTextFit(e->options(), 44 - programCells))));
  }
  ConGotoXY(70, row);
  WriteStateWord(e);
}

void PaintState(const QueueEntry* e) {
  CritSec lock;
  // Entries on other pages are skipped, as the row worked out below would fall outside the list:
  // with pageTop at 11, entry 14 is on row 18, but entry 25 would be on row 29.
  if (scheduler.screenBusy() || e->queueNo < pageTop || e->queueNo > pageTop + 9)
    return;
  ConGotoXY(70, e->queueNo - pageTop + kFirstListRow);
  WriteStateWord(e);
}

int PaintPage(const QueueEntry* first) {
  CritSec lock;
  int last = kFirstListRow - 1;
  const QueueEntry* e = first;
  for (int row = kFirstListRow; row <= kLastListRow; ++row) {
    if (e) {
      PaintRow(e, row);
      last = row;
      e = e->next;
    } else {
      // Starts at column 3, not 5 as PaintRow does, so an arrow on a row without an entry goes
      // too; a caller that wants it must draw it afterwards.
      ConGotoXY(3, row);
      ConPrintf("%75s", "");
    }
  }
  return last;
}

void RepaintPage() {
  CritSec lock;
  PaintPage(FindQueue(static_cast<uint16_t>(pageTop)));
}

void PaintCounters() {
  CritSec lock;
  ConsoleMark mark = ConNote();
  ConTextColor(colorScheme.statusBright);
  const EntryList& queueList = scheduler.queueList();
  const EntryList& atList = scheduler.atList();
  // Takes the counter array as a member pointer, so one sum serves both columns: 4 entries of a
  // type in the queue list and 1 in the AT list print 005.
  auto sum = [&](uint16_t(EntryList::*counters)[3], int type) {
    return (queueList.*counters)[type] + (atList.*counters)[type];
  };
  for (int type = 0; type < 3; ++type) {
    int row = 9 + type;
    ConGotoXY(10, row);
    ConPrintf("%03d", sum(&EntryList::entryCount, type));
    ConGotoXY(14, row);
    ConPrintf("%03d", sum(&EntryList::runningCount, type));
  }
  ConGotoXY(26, 9);
  ConPrintf("%03d", atList.count);
  ConGotoXY(26, 10);
  ConPrintf("%03d", queueList.count);
  ConGotoXY(26, 11);
  ConPrintf("%03d", atList.count + queueList.count);
  ConRestore(mark);
}

void MoveArrow(int newRow) {
  CritSec lock;
  ConTextColor(colorScheme.arrow);
  // The old row must be blanked before selectionRow changes, since nothing else remembers where
  // the arrow stands.
  ConGotoXY(3, selectionRow);
  ConPutch(' ');
  selectionRow = static_cast<int16_t>(newRow);
  ConGotoXY(3, selectionRow);
  ConPutch('>');
}

void DrawArrow() {
  CritSec lock;
  ConTextColor(colorScheme.arrow);
  ConGotoXY(3, selectionRow);
  ConPutch('>');
}

// Needs selectionRow to name the arrow's row still, so it has to come before ResetViewState, which
// sets it to the first row without painting.
void EraseArrow() {
  CritSec lock;
  ConGotoXY(3, selectionRow);
  ConPutch(' ');
}

void ResetViewState() {
  scheduler.Select(1);
  pageTop = 1;
  selectionRow = kFirstListRow;
}

void ShowReloadedList() {
  CritSec lock;
  PaintPage(scheduler.queueList().head);
  // Set directly, so no arrow is blanked on the old row, and pageTop is not touched either. The
  // view must already have been put back by EraseArrow and ResetViewState.
  selectionRow = kFirstListRow;
  DrawArrow();
  scheduler.MarkListRebuilt();
}

void ClearBars() {
  CritSec lock;
  // 60 columns are the width of the longer bar, the one on row 2.
  for (int row = 2; row <= 3; ++row) {
    ConGotoXY(3, row);
    ConPrintf("%60s", "");
  }
}

namespace {
void (*pauseHook)() = nullptr;
}  // namespace

void SetPauseHook(void (*hook)()) {
  pauseHook = hook;
}

void SetPaused(int16_t on) {
  CritSec lock;
  // Only 1 pauses; any other value resumes.
  if (on == 1) {
    scheduler.Pause();
  } else {
    scheduler.Resume();
  }
  ShowSection(on == 1 ? PauseOn : PauseOff);
  // Called last, when the scheduler and the indicator have both changed.
  if (pauseHook)
    pauseHook();
}

void ShowSection(Section section) {
  CritSec lock;
  uint8_t attr = ConGetAttr();
  switch (section) {
    case HelpBars:
      ClearBars();
      WriteHelpBars();
      break;
    case PauseOn:
      ConTextColor(static_cast<uint16_t>(colorScheme.pause + 128));
      ConGotoXY(13, 7);
      ConPuts("[PAUSE]");
      break;
    case PauseOff:
      ConGotoXY(13, 7);
      // As many blanks as "[PAUSE]" has characters.
      ConPuts("       ");
      break;
    case ListHeader:
      ConTextColor(colorScheme.infoBar);
      ConGotoXY(3, 13);
      ConPuts(kListHeaderText);
      ConPuts("\n");
      ConTextColor(colorScheme.border);
      ConPutch(0xC7);
      for (int i = 0; i < 77; ++i)
        ConPutch(0xC4);
      ConPutch(0xB6);
      break;
  }
  ConTextColor(attr);  // the colour bits back, the background kept
}
