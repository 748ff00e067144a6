// "p": every running session of both lists and every macro check, one a row: queue or AT
// number, program, kind, start time, running time and process id, with a selection arrow.
// Enter goes to the selected session as "g" does (not for a session started /NJ, which is
// listed but marked) and comes back to the list from it, "t" stops it at once, Esc goes back.
// The list stays current while open.
#pragma once

#include <cstdint>
#include <vector>

struct QueueEntry;

constexpr int kSessionListFirstRow = 4;
constexpr int kSessionListRows = 20;  // rows 4 to 23

struct SessionRow {
  QueueEntry* entry;
  bool atEntry;
  bool macroCheck;
};

// The running sessions as they stand: the queue list's, then the AT list's (inside the lock).
std::vector<SessionRow> RunningSessions();

struct SessionList {
  std::vector<SessionRow> rows;
  int selected = 0;         // index into rows
  int first = 0;            // row shown at the top
  uint32_t selectedId = 0;  // session id of the selected row, kept across refreshes
};

// Takes the sessions afresh; the selection stays on its session while it runs.
void RefreshSessionList(SessionList& list);
void PaintSessionList(const SessionList& list);
// Up, Down, PgUp, PgDn, Home, End.
void MoveSessionSelection(SessionList& list, int scan);

// The view itself, until Esc. Enter on a session that can be gone to closes the list, goTo goes
// there, and the list opens again when it returns.
void ShowSessionList(void (*goTo)(QueueEntry* entry));
