// "h": the latest runs of the selected entry's program, newest first, one a row: start, time
// taken, return code (in the running colour when it met the expected one, in the failed
// colour when not), how it ended, and a bar for the time taken. The bars run from the shortest
// run on the page (one cell) to the longest (all cells), so that runs of nearly even times still
// differ; runs all alike take half the width; the median is named in the title and marked
// beside the shorter bars. Runs that did not run (a failed start, an end nobody saw) have no
// bar. The view follows the history while it is open. Enter opens the run's kept output while
// it is still kept; Esc goes back.
#pragma once

#include <string>
#include <vector>

#include "terminals/runhistory.h"

struct QueueEntry;

constexpr int kHistoryFirstRow = 4;
constexpr int kHistoryRows = 20;  // rows 4 to 23
constexpr int kHistoryBarCol = 57;
constexpr int kHistoryBarCells = 23;  // columns 57 to 79

struct HistoryView {
  std::string title;            // "Queue #001 P1.EXE"
  std::string folder;           // the entry's kept output, from Tavrix's folder
  std::vector<RunRecord> runs;  // newest first
  int selected = 0;
  int first = 0;        // run on the first row
  std::string message;  // shown on row 24 until the next key
};

// The entry's runs as its history holds them (inside the lock).
HistoryView LoadHistoryView(const QueueEntry& entry);
// The bars' scale over count runs from first: the shortest, longest and median time of the runs
// that ran; none ran: all 0 and timed false.
struct HistoryScale {
  int64_t shortest = 0, longest = 0, median = 0;
  bool timed = false;
};
HistoryScale ScaleOf(const std::vector<RunRecord>& runs, int first, int count);
bool RanForItsTime(const RunRecord& run);
// Cells of a bar for seconds on the scale.
int HistoryBarCells(int64_t seconds, const HistoryScale& scale);
void PaintHistoryView(const HistoryView& view);
// Reads the history again; true when it changed (runs that ended meanwhile).
bool RefreshHistoryView(HistoryView& view);
// Up, Down, PgUp, PgDn, Home, End.
void MoveHistorySelection(HistoryView& view, int scan);
// The selected run's kept output, empty when it is no longer kept (or none was).
std::string KeptRunOf(const HistoryView& view);

// The view itself, until Esc.
void ShowHistoryView(const QueueEntry& entry);
