#include "engine/endnotice.h"

#include <condition_variable>
#include <deque>

#include "common/console.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/popup.h"
#include "platform/terminal.h"
#include "queue/queue.h"

namespace {

// Its own small lock: the notice thread waits on it without the process lock.
Mutex noticesMutex TVX_ACQUIRED_AFTER(processLock);
// Never destroyed: the notice thread waits on it until the process ends.
std::condition_variable& noticePosted = *new std::condition_variable;
std::deque<EndNoticeText>& notices TVX_GUARDED_BY(noticesMutex) = *new std::deque<EndNoticeText>;

EndNoticeText TextOf(uint16_t rc, const QueueEntry& e) {
  return EndNoticeText{rc, e.queueNo, e.notifyUser, e.program};
}

void PaintBox(const EndNoticeText& n) {
  CritSec lock;
  ConTextColor(15);
  ConGotoXY(15, 8);
  ConPutch(0xC9);
  ConPutch(0xCD);
  ConPutch(0xCD);
  ConPuts("[ Tavrix/2 ]");
  for (int i = 0; i < 34; ++i)
    ConPutch(0xCD);
  ConPutch(0xBB);
  ConGotoXY(15, 9);
  ConPutch(0xBA);
  ConPrintf("%48s", "");
  ConPutch(0xBA);
  ConGotoXY(15, 10);
  ConPutch(0xC8);
  for (int i = 0; i < 48; ++i)
    ConPutch(0xCD);
  ConPutch(0xBC);
  ConGotoXY(17, 9);
  ConPrintf("Queue #%03d ", n.queueNo);
  ConPutsUser(n.program);
  if (n.notifyUser == 2)
    ConTextColor(12);
  ConGotoXY(56, 9);
  ConPrintf("RC: %03d", n.rc);
}

}  // namespace

void PaintEndNotice(uint16_t rc, const QueueEntry* entry) {
  PaintBox(TextOf(rc, *entry));
}

int ShowEndNotice(const EndNoticeText& notice) {
  CritSec lock;
  ConsoleMark mark = ConNote();
  ConHideCursor();
  if (VioPopUp(VP_NOWAIT | VP_TRANSPARENT) != 0 && VioPopUp(VP_NOWAIT | VP_OPAQUE) != 0) {
    ConRestore(mark);
    return 1;
  }
  PaintBox(notice);
  for (int i = 0; i < 10 && !ConKeyWaiting(); ++i)
    DosSleep(500);
  VioEndPopUp();
  ConRestore(mark);
  return 0;
}

void PostEndNotice(uint16_t rc, const QueueEntry& entry) {
  if (!TerminalAttached())
    return;
  {
    MutexLock lock(noticesMutex);
    if (notices.size() >= kNoticeCapacity)
      return;
    notices.push_back(TextOf(rc, entry));
  }
  noticePosted.notify_one();
}

size_t PendingEndNotices() {
  MutexLock lock(noticesMutex);
  return notices.size();
}

bool ShowNextEndNotice() {
  EndNoticeText next;
  {
    MutexLock lock(noticesMutex);
    if (notices.empty())
      return false;
    next = std::move(notices.front());
    notices.pop_front();
  }
  ShowEndNotice(next);
  // A key that ended the notice belongs to the program: give its reader a moment to take it,
  // or the next notice would see it waiting and end at once, and to open a view for it.
  if (ConKeyWaiting()) {
    for (int i = 0; i < 10 && ConKeyWaiting(); ++i)
      DosSleep(20);
    DosSleep(150);
  }
  return true;
}

void EndNoticeThread() {
  for (;;) {
    {
      MutexLock lock(noticesMutex);
      while (notices.empty())
        lock.Wait(noticePosted);
    }
    ShowNextEndNotice();
  }
}
