#include "ui/sessionview.h"

#include <chrono>

#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/popup.h"
#include "platform/screen.h"
#include "platform/sessions.h"
#include "platform/terminal.h"
#include "queue/outputfolder.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "ui/mainscreen.h"
#include "ui/runview.h"
#include "ui/viewcells.h"

bool dialogOpen = false;

std::string TitleOf(const QueueEntry& e) {
  char head[32];
  snprintf(head, sizeof head, e.atTime() ? "AT #%03d " : "Queue #%03d ", e.queueNo);
  return head + e.program;
}

namespace {

constexpr auto kPoll = std::chrono::milliseconds(15);
constexpr auto kBannerTime = std::chrono::seconds(3);

uint64_t frontRun = 0;
std::string frontTitle;

// What the user does goes to the program, but for the mouse outside the session's screen (a
// larger terminal): a release still goes, at the edge, so that no button stays down for it.
void Pass(uint64_t run, const TermInput& input) {
  const TermMouse& m = input.mouse;
  bool outside = m.row >= SessionScreen::kRows || m.col >= SessionScreen::kCols;
  if (input.kind == TermInput::kMouse && outside && m.action != TermMouse::kRelease)
    return;
  SendInputToRun(run, input);
}

void Render(const std::vector<TermCell>& cells, const TermCursor& cursor) {
  CritSec lock;
  TerminalRenderCells(cells, SessionScreen::kRows, SessionScreen::kCols, cursor);
}

// The terminal reports the mouse and brackets pastes while the program asks for it.
void FollowInputModes(uint64_t run, bool ended) {
  TermModes modes = ended ? TermModes{} : RunModes(run);
  CritSec lock;
  TerminalSetInputModes(modes.mouseTracking, modes.bracketedPaste);
}

void BackToMainScreen() {
  CritSec lock;
  TerminalEndCells();
  ScreenRepaint();
}

}  // namespace

void ShowLiveSession(uint64_t run, const std::string& title) {
  if (!TerminalAttached() || !HoldRun(run))
    return;
  auto bannerUntil = std::chrono::steady_clock::now() + kBannerTime;
  bool banner = true;
  uint64_t shownGeneration = ~0ull;
  RunSnapshot snapshot;
  for (;;) {
    bool bannerDue = banner && std::chrono::steady_clock::now() >= bannerUntil;
    if (bannerDue)
      banner = false;
    uint64_t generation = RunGeneration(run);
    // A program can end without a last change of its screen.
    bool endedNow = !snapshot.ended && RunEnded(run);
    if (generation != shownGeneration || bannerDue || endedNow) {
      SnapshotRun(run, snapshot);
      shownGeneration = snapshot.generation;
      if (banner || snapshot.ended) {
        std::string note = " " + title + (snapshot.ended ? " - ended" : "") + " - " +
                           kSessionHotKeyName + " returns ";
        // While the program runs, only where it shows nothing; once it has ended, anyway.
        PutBanner(snapshot.cells, SessionScreen::kRows, SessionScreen::kCols, snapshot.cursor, note,
                  snapshot.ended);
      }
    }
    // The modes first: what the screen shows, the program set them before.
    FollowInputModes(run, snapshot.ended);
    // Every turn: after a resize the terminal was cleared, and only what differs goes out.
    Render(snapshot.cells, snapshot.cursor);
    KeyEvent typed;
    if (!KbdReadInput(typed, kPoll))
      continue;
    const TermInput& input = typed.input;
    if (input == CharInput(kSessionHotKey))
      break;
    if (input.kind == TermInput::kNone)
      continue;  // nothing a program takes (the front key)
    if (banner) {
      banner = false;
      shownGeneration = ~0ull;
    }
    if (!snapshot.ended)
      Pass(run, input);
  }
  ReleaseRun(run);
  BackToMainScreen();
}

void GoToSession(QueueEntry* e) {
  if (!e)
    return;
  if (e->state == Running || e->state == MacroCHK) {
    // The session manager says whether it may be selected (/NJ may not).
    if (DosSelectSession(e->sessionId) == 0 && e->outputRun != 0)
      ShowLiveSession(e->outputRun, TitleOf(*e));
    return;
  }
  std::vector<std::string> kept = KeptRuns(KeptOutputRoot(), OutputFolderOf(kRunProgram, *e));
  if (!kept.empty())
    ShowKeptRun(kept.front(), TitleOf(*e));
}

void BringToFront(const QueueEntry& e) {
  CritSec lock;
  if (!TerminalAttached() || scheduler.screenBusy() || dialogOpen || PopUpBlocksOthers() ||
      TerminalShowsCells() || e.outputRun == 0)
    return;
  // The latest start wins; a front key that a view took meanwhile is harmless.
  frontRun = e.outputRun;
  frontTitle = TitleOf(e);
  KbdInject(ExtendedKey(kFrontScan));
}

void TakeFrontRequest() {
  uint64_t run = frontRun;
  std::string title = frontTitle;
  frontRun = 0;
  if (run != 0 && !RunEnded(run))
    ShowLiveSession(run, title);
}
