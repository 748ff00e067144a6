/*
 * Shows the past runs of one queue entry, a row each with a bar for the time taken, and opens the
 * kept output of the selected one. ShowHistoryView paints, waits for a key and acts on it, and
 * RefreshHistoryView reads the records again during the wait. One HistoryView lasts for the whole
 * visit, so the selection survives a look at a run's output. Refreshing and moving both end in
 * Clamp, because PaintHistoryView and KeptRunOf rely on first and selected being in range.
 */
#include "ui/historyview.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/colorscheme.h"
#include "common/text.h"
#include "platform/critsec.h"
#include "queue/outputfolder.h"
#include "queue/queue.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "ui/fullview.h"
#include "ui/movekeys.h"
#include "ui/runview.h"
#include "ui/sessionview.h"

namespace {

// Columns: start 3, time taken 24, return code 35, how it ended 44, the bar kHistoryBarCol.
constexpr const char* kHeader =
    "  Started              Took       RC       Ended        Time taken";
// These follow from the row format in PaintHistoryView: 2 blanks, 19 cells for the start, 2
// blanks, 9 for the time and 2 blanks put the return code at column 35.
constexpr int kRcCol = 35, kEndedCol = 44;
constexpr char kBarByte = '\xDB';     // a full block
constexpr char kMedianByte = '\xB3';  // a thin upright line
constexpr int kMessageRow = 24;

// Hours are not wrapped into days: 90000 seconds give 25:00:00.
std::string TookText(int64_t s) {
  char buf[32];
  snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
           static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  return buf;
}

// A negative code shows as dashes whatever met says. A code that was not met shows with the
// expected one: 8 against 0 gives 008!=000, eight cells, which end before kEndedCol.
std::string RcText(const RunRecord& r) {
  char buf[24];
  if (r.rc < 0)
    snprintf(buf, sizeof buf, "---");
  else if (r.met)
    snprintf(buf, sizeof buf, "%03d", r.rc);
  else
    snprintf(buf, sizeof buf, "%03d!=%03d", r.rc, r.expectedRc);
  return buf;
}

// Brings selected into the list, then moves first just far enough to have selected on the page:
// with a page of 20 rows, first 0 and selected 25, first becomes 6. The empty list is a case of
// its own because std::clamp needs a low bound no higher than the high one, and n - 1 would be -1.
void Clamp(HistoryView& v) {
  int n = static_cast<int>(v.runs.size());
  v.selected = n == 0 ? 0 : std::clamp(v.selected, 0, n - 1);
  if (v.selected < v.first)
    v.first = v.selected;
  if (v.selected >= v.first + kHistoryRows)
    v.first = v.selected - kHistoryRows + 1;
  v.first = std::clamp(v.first, 0, std::max(0, n - 1));
}

}  // namespace

HistoryView LoadHistoryView(const QueueEntry& entry) {
  HistoryView v;
  v.title = TitleOf(entry);
  v.folder = OutputFolderOf(kRunProgram, entry);
  v.runs = ReadRunHistory(KeptOutputRoot(), v.folder);
  return v;
}

// A failed start, or an unseen run whose end equals its start, gives no time to measure. Such runs
// stay out of the scale and get no bar.
bool RanForItsTime(const RunRecord& run) {
  return run.how != RunHow::kFailedStart && !(run.how == RunHow::kUnseen && run.end == run.start);
}

// Only the rows asked for count, so the scale and the median belong to the page on the screen and
// can change as it scrolls.
HistoryScale ScaleOf(const std::vector<RunRecord>& runs, int first, int count) {
  std::vector<int64_t> times;
  for (int i = first; i < first + count && i < static_cast<int>(runs.size()); ++i)
    if (RanForItsTime(runs[static_cast<size_t>(i)]))
      times.push_back(runs[static_cast<size_t>(i)].Duration());
  HistoryScale scale;
  if (times.empty())
    return scale;
  std::sort(times.begin(), times.end());
  scale.timed = true;
  scale.shortest = times.front();
  scale.longest = times.back();
  size_t mid = times.size() / 2;
  // An even count takes the mean of the middle two in whole seconds: 10, 20, 31 and 40 give 25.
  scale.median = times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
  return scale;
}

int HistoryBarCells(int64_t seconds, const HistoryScale& scale) {
  if (!scale.timed)
    return 0;
  // Equal times leave no span to divide by, so they get half a bar.
  if (scale.longest == scale.shortest)
    return kHistoryBarCells / 2;
  int64_t span = scale.longest - scale.shortest;
  int64_t from = std::clamp(seconds, scale.shortest, scale.longest) - scale.shortest;
  // The shortest time gets 1 cell and the longest the full bar; adding half the span rounds to the
  // nearest cell. For times from 10 to 30 seconds and a bar of 21 cells, 20 seconds give 1 + (200
  // + 10) / 20 = 11.
  return 1 + static_cast<int>((from * (kHistoryBarCells - 1) + span / 2) / span);
}

void PaintHistoryView(const HistoryView& v) {
  CritSec lock;
  int shown = std::min(kHistoryRows, static_cast<int>(v.runs.size()) - v.first);
  HistoryScale scale = ScaleOf(v.runs, v.first, shown);
  std::string title = " History of " + v.title + ": " + std::to_string(v.runs.size()) +
                      (v.runs.size() == 1 ? " run" : " runs");
  if (scale.timed)
    title += ", median " + TookText(scale.median);
  PutRowUserText(1, 1, title, ViewAttr(colorScheme.mainBright));
  PutRowText(2, 1, "", ViewAttr(colorScheme.text));
  if (scale.timed && scale.longest > scale.shortest)
    PutRowText(2, kHistoryBarCol, TookText(scale.shortest) + " to " + TookText(scale.longest),
               ViewAttr(colorScheme.mainDim));
  PutRowText(3, 1, kHeader, ViewAttr(colorScheme.infoBar));
  int medianCells = HistoryBarCells(scale.median, scale);
  for (int r = 0; r < kHistoryRows; ++r) {
    int row = kHistoryFirstRow + r;
    if (r >= shown) {
      PutRowText(row, 1, r == 0 && v.runs.empty() ? "  No run of this entry is on record." : "",
                 ViewAttr(colorScheme.text));
      continue;
    }
    const RunRecord& run = v.runs[static_cast<size_t>(v.first + r)];
    char text[96];
    snprintf(text, sizeof text, "  %-19s  %-9s  ", LocalTimeText(run.start).c_str(),
             TookText(run.Duration()).c_str());
    // This write blanks the rest of the row, so it comes first and the other columns and the arrow
    // are laid over it.
    PutRowText(row, 1, text, ViewAttr(colorScheme.text));
    std::string rc = RcText(run);
    PutRowText(row, kRcCol, rc, ViewAttr(run.met ? colorScheme.running : colorScheme.failed),
               false);
    PutRowText(row, kEndedCol, RunHowWord(run.how), ViewAttr(colorScheme.text), false);
    int cells = RanForItsTime(run) ? HistoryBarCells(run.Duration(), scale) : 0;
    PutRowText(row, kHistoryBarCol, std::string(static_cast<size_t>(cells), kBarByte),
               ViewAttr(colorScheme.text));
    // The mark stands where a bar of the median time would end. Bars that reach this cell go
    // without it, as it would overwrite one of their blocks.
    if (cells > 0 && cells < medianCells)
      PutRowText(row, kHistoryBarCol + medianCells - 1, std::string(1, kMedianByte),
                 ViewAttr(colorScheme.mainDim), false);
    if (v.first + r == v.selected)
      PutRowText(row, 1, ">", ViewAttr(colorScheme.arrow), false);
  }
  PutRowText(kMessageRow, 1, v.message.empty() ? "" : " " + v.message,
             ViewAttr(colorScheme.mainBright));
  PutRowText(25, 1, " Up Down: select   Enter: the run's kept output   Esc: back",
             ViewAttr(colorScheme.mainDim));
}

bool RefreshHistoryView(HistoryView& v) {
  CritSec lock;
  std::vector<RunRecord> runs = ReadRunHistory(KeptOutputRoot(), v.folder);
  if (runs == v.runs)
    return false;
  // New runs come in at the top: the selection stays on its run.
  v.selected += static_cast<int>(runs.size()) - static_cast<int>(v.runs.size());
  v.runs = std::move(runs);
  // The shift can leave the list when runs have gone: selected 2, with 10 runs down to 5, becomes
  // -3, and Clamp makes it 0.
  Clamp(v);
  return true;
}

void MoveHistorySelection(HistoryView& v, int scan) {
  std::optional<int> moved =
      MovedTo(scan, v.selected, kHistoryRows, static_cast<int>(v.runs.size()) - 1);
  if (!moved)
    return;
  v.selected = *moved;
  Clamp(v);
}

// A record can outlast the output it names, so the path is looked up among the runs kept now, and
// an empty result means there is nothing to show. The paths are compared as text, so this one must
// be spelled just as KeptRuns spells them.
std::string KeptRunOf(const HistoryView& v) {
  if (v.runs.empty())
    return "";
  const std::string& kept = v.runs[static_cast<size_t>(v.selected)].kept;
  if (kept.empty())
    return "";
  std::string path = KeptOutputRoot() + "/" + v.folder + "/" + kept;
  for (const std::string& k : KeptRuns(KeptOutputRoot(), v.folder))
    if (k == path)
      return path;
  return "";
}

void ShowHistoryView(const QueueEntry& entry) {
  HistoryView view = LoadHistoryView(entry);
  for (;;) {
    std::string open;
    {
      // Each pass opens a new pop-up; when none can be had, even on the way back from a run's
      // output, the history ends.
      FullScreenView screen;
      if (!screen.IsOpen())
        return;
      for (;;) {
        PaintHistoryView(view);
        ViewKey k = ReadViewKey([&view, ticks = 0]() mutable {
          // About once a second.
          if (++ticks % 4 == 0 && RefreshHistoryView(view))
            PaintHistoryView(view);
        });
        // The message was on the screen during the wait and goes with the next key, whichever it
        // is.
        view.message.clear();
        if (!k.extended && k.code == 27)
          return;
        if (k.extended) {
          MoveHistorySelection(view, k.code);
        } else if (k.code == 13 && !view.runs.empty()) {
          open = KeptRunOf(view);
          // Only a path that was found leaves the inner loop, so ShowKeptRun is never reached with
          // an empty one.
          if (!open.empty())
            break;
          view.message = "The output of this run is no longer kept.";
        }
      }
    }
    // The history's pop-up is down before the run shows; the history comes back after it.
    ShowKeptRun(open, view.title);
  }
}
