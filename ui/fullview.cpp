/*
 * Opens and closes the pop-up that a view draws in, reads the view's keys and writes its rows. The
 * destructor ends the pop-up before it repaints the main screen, so that the painting reaches the
 * screen beneath. A view that failed to open took nothing, and closing it does nothing.
 */
#include "ui/fullview.h"

#include "common/console.h"
#include "common/usertext.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/popup.h"
#include "platform/screen.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "ui/mainscreen.h"

namespace {
// The history view counts these ticks, four to a reload, so a change here changes that rate too.
constexpr int kRefreshMs = 250;
}  // namespace

FullScreenView::FullScreenView() {
  CritSec lock;
  // An end notice leaves within about five seconds, or at once when a key is waiting.
  for (int tries = 0; tries < 30; ++tries) {
    if (VioPopUp(VP_NOWAIT | VP_OPAQUE) == 0) {
      open_ = true;
      break;
    }
    DosSleep(200);
  }
  if (!open_)
    return;
  // Something else may hold the screen already, such as the entry form; the destructor then leaves
  // it held.
  busyBefore_ = scheduler.screenBusy();
  scheduler.TakeScreen();
  ConHideCursor();
}

FullScreenView::~FullScreenView() {
  if (!open_)
    return;
  CritSec lock;
  VioEndPopUp();
  if (!busyBefore_) {
    scheduler.GiveScreenBack();
    // The list's painters were held off: its state words may be behind.
    PaintPage(FindQueue(static_cast<uint16_t>(pageTop)));
    DrawArrow();
    ScreenRepaint();
  }
}

ViewKey ReadViewKey(const std::function<void()>& refresh) {
  if (refresh) {
    while (!ConKeyWaiting()) {
      refresh();
      DosSleep(kRefreshMs);
    }
  }
  // A 0 announces an extended key, whose scan code has to be read too, or the next reader would
  // take it for a key.
  int code = ConGetKey();
  if (code == 0)
    return ViewKey{true, ConGetKey()};
  return ViewKey{false, code};
}

void PutRowText(int row, int col, const std::string& bytes, uint8_t attr, bool pad) {
  CritSec lock;
  for (unsigned char ch : Bytes(bytes)) {
    if (col > kScreenCols)
      break;
    ScreenPut(row, col++, ch, attr);
  }
  if (pad)
    while (col <= kScreenCols)
      ScreenPut(row, col++, ' ', attr);
  ScreenUpdate();
}

void PutRowUserText(int row, int col, const std::string& text, uint8_t attr, bool pad) {
  CritSec lock;
  for (size_t i = 0; i < text.size() && col <= kScreenCols;) {
    TextUnit unit = UserUnitAt(text, i);
    if (unit.cp == 0) {
      ScreenPut(row, col, static_cast<unsigned char>(text[i]), attr);
    } else if (!ScreenPutChar(row, col, unit.cp, unit.cells, attr)) {
      break;  // a wide character that the row has no room left for
    }
    col += unit.cells;
    i += unit.bytes;
  }
  // When a wide character did not fit at column 80, col is still 80 and this blanks that cell.
  if (pad)
    while (col <= kScreenCols)
      ScreenPut(row, col++, ' ', attr);
  ScreenUpdate();
}
