// The end notice: a box over the screen naming an ended entry and its return code, up to about
// five seconds or until a key is waiting (the key stays for the program). The monitor posts a
// notice and goes on at once; a thread of their own shows the posted notices one after another
// in arrival order, so a notice never holds up the work. Without a terminal nobody can see
// one, and a posted notice is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct QueueEntry;

// What a notice shows, copied from the entry: the entry may be gone by the time it is shown.
struct EndNoticeText {
  uint16_t rc = 0;
  uint16_t queueNo = 0;
  int16_t notifyUser = 0;
  std::string program;
};

// Shows the notice on the calling thread and waits: 0 when shown, 1 when no pop-up could be had.
int ShowEndNotice(const EndNoticeText& notice);
// Draws the notice box on the calling thread's screen.
void PaintEndNotice(uint16_t rc, const QueueEntry* entry);

// Keeps a notice for the notice thread (at most kNoticeCapacity wait; further ones are dropped).
void PostEndNotice(uint16_t rc, const QueueEntry& entry);
constexpr size_t kNoticeCapacity = 128;
size_t PendingEndNotices();

// Shows the oldest posted notice; false when none was waiting.
bool ShowNextEndNotice();
// The notice thread: waits for posted notices and shows them, for ever.
[[noreturn]] void EndNoticeThread();
