#include "ui/sessionview.h"

#include <chrono>
#include <thread>

#include "common/console.h"
#include "engine/launcher.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/popup.h"
#include "platform/screen.h"
#include "platform/sessions.h"
#include "platform/terminal.h"
#include "queue/queue.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "ui/mainscreen.h"
#include "ui/runview.h"
#include "ui/scancodes.h"
#include "ui/viewcells.h"

bool dialogOpen = false;

std::string TitleOf(const QueueEntry& e) {
  char head[32];
  snprintf(head, sizeof head, e.atTime ? "AT #%03d " : "Queue #%03d ", e.queueNo);
  return head + e.program;
}

namespace {

constexpr auto kPoll = std::chrono::milliseconds(15);
constexpr auto kBannerTime = std::chrono::seconds(3);

uint64_t frontRun = 0;
std::string frontTitle;

// The key as the program's terminal would send it; false for keys it has no form of.
bool SendKey(uint64_t run, bool extended, int code) {
  if (!extended) {
    switch (code) {
      case 13: return SendKeyToRun(run, TermKey::kEnter);
      case 9: return SendKeyToRun(run, TermKey::kTab);
      case 8: return SendKeyToRun(run, TermKey::kBackspace);
      case 27: return SendKeyToRun(run, TermKey::kEscape);
      default:
        // Bytes beyond ASCII come as the user's terminal encoded them.
        if (code >= 0x80) return SendBytesToRun(run, std::string(1, static_cast<char>(code)));
        return SendCharToRun(run, static_cast<uint32_t>(code));
    }
  }
  switch (code) {
    case kUp: return SendKeyToRun(run, TermKey::kUp);
    case kDown: return SendKeyToRun(run, TermKey::kDown);
    case kLeft: return SendKeyToRun(run, TermKey::kLeft);
    case kRight: return SendKeyToRun(run, TermKey::kRight);
    case kHome: return SendKeyToRun(run, TermKey::kHome);
    case kEnd: return SendKeyToRun(run, TermKey::kEnd);
    case kPgUp: return SendKeyToRun(run, TermKey::kPageUp);
    case kPgDn: return SendKeyToRun(run, TermKey::kPageDown);
    case kIns: return SendKeyToRun(run, TermKey::kInsert);
    case kDel: return SendKeyToRun(run, TermKey::kDelete);
    case kF11: return SendKeyToRun(run, TermKey::kF11);
    case kF12: return SendKeyToRun(run, TermKey::kF12);
    default:
      if (code >= kF1 && code <= kF10)
        return SendKeyToRun(run, static_cast<TermKey>(static_cast<int>(TermKey::kF1) + code - kF1));
      return false;
  }
}

void Render(const std::vector<TermCell>& cells, const TermCursor& cursor) {
  CritSec lock;
  TerminalRenderCells(cells, SessionScreen::kRows, SessionScreen::kCols, cursor);
}

void BackToMainScreen() {
  CritSec lock;
  TerminalEndCells();
  ScreenRepaint();
}

}  // namespace

void ShowLiveSession(uint64_t run, const std::string& title) {
  if (!TerminalAttached() || !HoldRun(run)) return;
  auto bannerUntil = std::chrono::steady_clock::now() + kBannerTime;
  bool banner = true;
  uint64_t shownGeneration = ~0ull;
  RunSnapshot snapshot;
  for (;;) {
    bool bannerDue = banner && std::chrono::steady_clock::now() >= bannerUntil;
    if (bannerDue) banner = false;
    uint64_t generation = RunGeneration(run);
    if (generation != shownGeneration || bannerDue) {
      SnapshotRun(run, snapshot);
      shownGeneration = snapshot.generation;
      if (banner || snapshot.ended) {
        std::string note = " " + title + (snapshot.ended ? " - ended" : "") + " - " +
                           kSessionHotKeyName + " returns ";
        PutBanner(snapshot.cells, SessionScreen::kCols, note);
      }
      Render(snapshot.cells, snapshot.cursor);
    }
    if (!ConKeyWaiting()) {
      WaitOutsideLock unlocked;
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    int code = ConGetKey();
    bool extended = code == 0;
    if (extended) code = ConGetKey();
    if (!extended && code == kSessionHotKey) break;
    if (extended && code == kFrontScan) continue;
    if (banner) {
      banner = false;
      shownGeneration = ~0ull;
    }
    if (!snapshot.ended) SendKey(run, extended, code);
  }
  ReleaseRun(run);
  BackToMainScreen();
}

void GoToSession(QueueEntry* e) {
  if (!e) return;
  if (e->state == Running || e->state == MacroCHK) {
    // The session manager says whether it may be selected (/NJ may not).
    if (DosSelectSession(e->sessionId) == 0 && e->outputRun != 0) ShowLiveSession(e->outputRun, TitleOf(*e));
    return;
  }
  std::vector<std::string> kept = KeptRuns(KeptOutputRoot(), OutputFolderOf(0, *e));
  if (!kept.empty()) ShowKeptRun(kept.front(), TitleOf(*e));
}

void BringToFront(const QueueEntry& e) {
  CritSec lock;
  if (!TerminalAttached() || screenBusy || dialogOpen || PopUpBlocksOthers() ||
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
  if (run != 0 && !RunEnded(run)) ShowLiveSession(run, title);
}

