/*
 * Shows the running sessions and macro checks as a list in which one can be chosen or stopped.
 * RefreshSessionList rebuilds the rows from the scheduler's lists, and Clamp then brings
 * selection, scroll position and remembered session id into line. ChooseSession repeats refresh,
 * paint and key read until the user leaves or picks a session, and hands back a session id.
 * ShowSessionList looks that id up afresh, calls goTo, and opens the list again. Rows hold plain
 * pointers to queue entries, so they are rebuilt after each wait before an entry is acted on.
 */
#include "ui/sessionlist.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "common/colorscheme.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "queue/launchhooks.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "ui/fullview.h"
#include "ui/movekeys.h"

namespace {

// The column starts follow the format in RowText, such as Program after 16 characters, so change
// the two together.
constexpr const char* kHeader =
    "  No.    Kind   Program                       Started   Running       PID";

const char* KindOf(const SessionRow& r) {
  if (r.macroCheck)
    return "Check";
  switch (r.entry->sessionType) {
    case PM:
      return "PM";
    case VDM:
      return "VDM";
    default:
      return "OS2";
  }
}

std::string TimeOfDay(int64_t epochSeconds) {
  using std::chrono::system_clock;
  DateTime t = ToDateTime(system_clock::time_point(std::chrono::seconds(epochSeconds)));
  char text[16];
  snprintf(text, sizeof text, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
  return text;
}

std::string Duration(int64_t seconds) {
  // A start time later than now, as after the clock was set back, shows as 00:00:00. Hours are not
  // folded into days: 3725 seconds give 01:02:05 and 360000 give 100:00:00.
  if (seconds < 0)
    seconds = 0;
  char text[24];
  snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
           static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string RowText(const SessionRow& r, int64_t now) {
  const QueueEntry& e = *r.entry;
  // A macro check has a start time of its own; a start of 0 leaves both time columns blank.
  int64_t started = r.macroCheck ? e.checkStart() : e.lastStart;
  char number[16];
  snprintf(number, sizeof number, "%s%03d", r.atEntry ? "AT " : "", e.queueNo);
  char text[160];
  std::string since = started ? TimeOfDay(started) : "";
  std::string running = started ? Duration(now - started) : "";
  snprintf(text, sizeof text, "  %-6s %-6s %-29.29s %-8s  %-9s %8u%s", number, KindOf(r),
           e.program.c_str(), since.c_str(), running.c_str(), e.processId,
           e.notJumpable == 1 ? "  /NJ" : "");
  return text;
}

void Clamp(SessionList& l) {
  int n = static_cast<int>(l.rows.size());
  // Keeps the selection inside the list, then scrolls no further than needed to show it: with 20
  // rows, selecting index 25 while first is 0 makes first 25 - 20 + 1 = 6, so it stands on the
  // bottom row.
  l.selected = n == 0 ? 0 : std::clamp(l.selected, 0, n - 1);
  if (l.selected < l.first)
    l.first = l.selected;
  if (l.selected >= l.first + kSessionListRows)
    l.first = l.selected - kSessionListRows + 1;
  l.first = std::clamp(l.first, 0, std::max(0, n - 1));
  l.selectedId = n == 0 ? 0 : l.rows[static_cast<size_t>(l.selected)].entry->sessionId;
}

// The pointer leads into l.rows and is void after the next refresh, which replaces them.
const SessionRow* Selected(const SessionList& l) {
  if (l.rows.empty())
    return nullptr;
  return &l.rows[static_cast<size_t>(l.selected)];
}

}  // namespace

std::vector<SessionRow> RunningSessions() {
  CritSec lock;
  std::vector<SessionRow> rows;
  for (QueueEntry* e : scheduler.queueList()) {
    // An id of 0 stands for no session here: selectedId and the result of ChooseSession use it
    // that way, so such an entry could not be chosen.
    if (e->sessionId == 0)
      continue;
    if (e->state == Running)
      rows.push_back({e, false, false});
    if (e->state == MacroCHK)
      rows.push_back({e, false, true});
  }
  for (QueueEntry* e : scheduler.atList())
    if (e->sessionId != 0 && e->state == Running)
      rows.push_back({e, true, false});
  return rows;
}

void RefreshSessionList(SessionList& l) {
  CritSec lock;
  l.rows = RunningSessions();
  // The selection is found by session id, as rows shift when a session ends: if index 1 goes, the
  // session selected at index 3 is found at 2. If the selected session itself ended, the index
  // stays and Clamp settles it on the row now there, or on the last one.
  for (size_t i = 0; i < l.rows.size(); ++i)
    if (l.selectedId != 0 && l.rows[i].entry->sessionId == l.selectedId)
      l.selected = static_cast<int>(i);
  Clamp(l);
}

void PaintSessionList(const SessionList& l) {
  CritSec lock;
  // Read once, so that all running times on the page are measured to the same moment.
  int64_t now = DosGetEpochSeconds();
  std::string title = " Running sessions: " + std::to_string(l.rows.size());
  PutRowText(1, 1, title, ViewAttr(colorScheme.mainBright));
  PutRowText(2, 1, "", ViewAttr(colorScheme.text));
  PutRowText(3, 1, kHeader, ViewAttr(colorScheme.infoBar));
  for (int r = 0; r < kSessionListRows; ++r) {
    int i = l.first + r;
    int row = kSessionListFirstRow + r;
    if (i >= static_cast<int>(l.rows.size())) {
      PutRowText(row, 1, r == 0 && l.rows.empty() ? "  No session is running." : "",
                 ViewAttr(colorScheme.text));
      continue;
    }
    const SessionRow& s = l.rows[static_cast<size_t>(i)];
    uint16_t color = s.macroCheck ? colorScheme.macroChk : colorScheme.running;
    PutRowText(row, 1, RowText(s, now), ViewAttr(color));
    // Written after the row's text, which would otherwise cover it; RowText begins with two blanks
    // to leave room.
    if (i == l.selected)
      PutRowText(row, 1, ">", ViewAttr(colorScheme.arrow), false);
  }
  PutRowText(24, 1, "", ViewAttr(colorScheme.text));
  PutRowText(25, 1, " Up Down: select   Enter: go to the session   t: stop it   Esc: back",
             ViewAttr(colorScheme.mainDim));
}

void MoveSessionSelection(SessionList& l, int scan) {
  std::optional<int> moved =
      MovedTo(scan, l.selected, kSessionListRows, static_cast<int>(l.rows.size()) - 1);
  if (!moved)
    return;
  l.selected = *moved;
  // Also stores the new row's session id; without that the next refresh would pull the selection
  // back to the old session.
  Clamp(l);
}

namespace {

// The list until Esc (0) or Enter on a session that can be gone to (its session id).
uint32_t ChooseSession(SessionList& list) {
  FullScreenView screen;
  // Without a screen the result is the same as for Esc, so ShowSessionList ends instead of trying
  // again.
  if (!screen.IsOpen())
    return 0;
  for (;;) {
    RefreshSessionList(list);
    PaintSessionList(list);
    ViewKey k = ReadViewKey([&] {
      RefreshSessionList(list);
      PaintSessionList(list);
    });
    if (!k.extended && k.code == 27)
      return 0;
    RefreshSessionList(list);  // the session may have ended meanwhile
    const SessionRow* s = Selected(list);
    // Extended keys are tested first because Ctrl-Right has code 116, the same as 't', and must
    // not stop a session.
    if (k.extended) {
      MoveSessionSelection(list, k.code);
    } else if (k.code == 13 && s && s->entry->notJumpable != 1) {
      return s->entry->sessionId;
    } else if (k.code == 't' && s) {
      StopEntry(*s->entry);
    }
  }
}

}  // namespace

void ShowSessionList(void (*goTo)(QueueEntry* entry)) {
  // Back from a session, the list again, its selection where the user left it.
  SessionList list;
  for (;;) {
    uint32_t chosen = ChooseSession(list);
    if (chosen == 0)
      return;
    // The list's pop-up is down before the session shows.
    CritSec lock;
    // The entry is looked up again by id and not kept as a pointer from the closed list. When the
    // session has ended in between, nothing matches, goTo is not called, and the list simply opens
    // again.
    for (const SessionRow& s : RunningSessions())
      if (s.entry->sessionId == chosen)
        goTo(s.entry);
  }
}
