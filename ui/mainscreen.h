// The main screen's painters and the view of the queue list: ten rows per page (rows 15 to 24),
// the selection arrow at column 3, the counter panel, the help bars and the pause indicator.
// Painters that may run on another thread while the user types (PaintCounters) note the cursor
// and colour and put them back; PaintRow and PaintState stay silent while screenBusy is set.
#pragma once

#include <cstdint>

#include "queue/schedulerstate.h"

struct QueueEntry;

// View state; the selected entry is the scheduler's (queue/schedulerstate.h).
extern int16_t pageTop;       // queueNo shown on row 15: 1, 11, 21, ...
extern int16_t selectionRow;  // row of the arrow, 15 to 24

constexpr int kFirstListRow = 15;
constexpr int kLastListRow = 24;

void PaintRow(const QueueEntry* entry, int row);
void PaintState(const QueueEntry* entry);
// Paints rows 15 to 24 from entry on (blanking rows without one); the last row that got an
// entry, 14 when none did.
int PaintPage(const QueueEntry* first);
void RepaintPage();
void PaintCounters();
void MoveArrow(int newRow);
void DrawArrow();
// Blanks the arrow and sets the view back to its start (the queue list is being cleared).
void EraseArrow();
void ResetViewState() TVX_REQUIRES(processLock);
// What the list shows after a reload: the first page, the arrow on row 15, listRebuilt set.
void ShowReloadedList();

enum Section { HelpBars, PauseOn, PauseOff, ListHeader };
// Blanks the help bar rows (60 columns from column 3 of rows 2 and 3) in the attribute in force.
void ClearBars();
void ShowSection(Section section);
// Pauses (1) or resumes (0) the scheduler and shows or blanks the pause indicator.
void SetPaused(int16_t on);
// Called after each pause and resume (the metrics are told); none by default.
void SetPauseHook(void (*hook)());

// The 8-character word of a state, or none for states without one.
const char* StateWord(uint16_t state);
