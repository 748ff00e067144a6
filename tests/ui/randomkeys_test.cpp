// A long random key sequence into the key loop over a small list, the editor, the colour
// dialog and the full-screen views included, while another thread starts and ends entries:
// nothing may crash or act on a freed entry (run under AddressSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "common/console.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "platform/termqueue.h"
#include "queue/schedulerstate.h"
#include "tests/ui/uitest.h"
#include "ui/keyloop.h"

namespace {

class RandomKeysTest : public UiTest {};

TEST_F(RandomKeysTest, NothingBreaks) {
  Load(4);
  const Key keys[] = {
      ExtendedKey(72), ExtendedKey(80),  ExtendedKey(73),  ExtendedKey(81), ExtendedKey(71),
      ExtendedKey(79), ExtendedKey(119), ExtendedKey(117), ExtendedKey(82), ExtendedKey(83),
      ExtendedKey(25), ExtendedKey(30),  ExtendedKey(31),  ExtendedKey(68), ExtendedKey(75),
      ExtendedKey(77), ExtendedKey(115), ExtendedKey(116), ExtendedKey(59), PlainKey(27),
      PlainKey(13),    PlainKey(9),      PlainKey(10),     PlainKey(8),     PlainKey('e'),
      PlainKey('g'),   PlainKey('m'),    PlainKey('s'),    PlainKey('t'),   PlainKey('v'),
      PlainKey('c'),   PlainKey('q'),    PlainKey('a'),    PlainKey('p'),   PlainKey('w'),
      PlainKey('*'),   PlainKey('1'),    PlainKey(' '),    PlainKey('x'),   PlainKey('/'),
      PlainKey('l'),   PlainKey('n'),    PlainKey('p'),    PlainKey('l'),   ExtendedKey(59),
  };
  std::mt19937 random(20261222);
  std::uniform_int_distribution<size_t> pick(0, std::size(keys) - 1);
  // Keys come in batches while entries start and end: programs, macro checks, their ends.
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    std::mt19937 r(1222);
    for (int batch = 0; batch < 40; ++batch) {
      for (int i = 0; i < 100; ++i)
        KbdInject(keys[pick(random)]);
      for (int turn = 0; turn < 20; ++turn) {
        {
          CritSec lock;
          uint16_t n = scheduler.queueList().count;
          QueueEntry* e = n ? FindQueue(static_cast<uint16_t>(1 + r() % n)) : nullptr;
          if (e && e->sessionId != 0) {
            HandleTermination(
                TermElement{static_cast<uint16_t>(e->sessionId), static_cast<uint16_t>(r() % 3)});
          } else if (e) {
            RunQueue(r() % 2 ? kRunMacroCheck : kRunProgram, e);
          }
        }
        std::this_thread::yield();
      }
    }
    // Whatever is open at the end is left: abort a form, close a view, climb out of the dialog.
    for (Key k : {ExtendedKey(30), ExtendedKey(30), PlainKey(27), PlainKey(27), PlainKey(27),
                  PlainKey(27), PlainKey(27), PlainKey(27)})
      KbdInject(k);
    done = true;
  });
  CritSec lock;
  QueueEntry* current = scheduler.queueList().head;
  int handled = 0;
  bool alwaysListed = true;
  while (!done || KbdKeyWaiting()) {
    if (!KbdKeyWaiting()) {
      WaitOutsideLock unlocked;
      std::this_thread::yield();
      continue;
    }
    int code = ConGetKey();
    bool extended = code == 0;
    if (extended)
      code = ConGetKey();
    if ((!extended && code == 27) || (extended && code == 45))
      continue;  // would leave
    if (scheduler.TakeListRebuilt())
      current = scheduler.queueList().head;
    current = HandleKey(extended, code, current);
    ++handled;
    // The current entry is always one of the list's (or none when it is empty).
    bool listed = current == nullptr;
    for (QueueEntry* e = scheduler.queueList().head; e; e = e->next)
      listed |= e == current;
    alwaysListed = alwaysListed && listed;
  }
  feeder.join();
  EXPECT_TRUE(alwaysListed);
  EXPECT_GT(handled, 100);
  EXPECT_FALSE(scheduler.screenBusy());
  uint16_t counted = 0;
  for (QueueEntry* e = scheduler.queueList().head; e; e = e->next)
    ++counted;
  EXPECT_EQ(counted, scheduler.queueList().count);
}

}  // namespace
