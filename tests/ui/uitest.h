// A queue list loaded from a data file of n entries, a clean screen and no keys waiting.
#pragma once

#include <string>

#include "common/console.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

class UiTest : public testing::Test {
 protected:
  void SetUp() override {
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ScreenReset();
    KbdFlush();
    // The scheduler outlives each test, so what one test leaves set in it would reach the next.
    scheduler.Resume();
    scheduler.GiveScreenBack();
  }
  void TearDown() override {
    CritSec lock;
    ClearQueue(kClearBothLists);
    ResetLog();
    KbdFlush();
    scheduler.Resume();
  }
  void Load(int n) {
    std::string dat;
    for (int i = 1; i <= n; ++i)
      dat += "0 0 1 1 * P" + std::to_string(i) + ".EXE\r\n";
    LoadText(dat);
  }
  void LoadText(const std::string& dat) {
    WriteFile("Tavrix.DAT", dat);
    // DatFile is called without the lock, which is taken only for the scheduler call after it.
    DatFile(kReadDataFile);
    CritSec lock;
    scheduler.TakeListRebuilt();
  }
  void Keys(std::initializer_list<Key> keys) {
    for (Key k : keys)
      KbdInject(k);
  }
  void Type(const std::string& text) {
    // Through uint8_t, a byte such as 0xE9 stays 233 instead of turning negative where char is
    // signed.
    for (char c : text)
      KbdInject(PlainKey(static_cast<uint8_t>(c)));
  }

  // Both members are built before SetUp and destroyed after TearDown, so they still exist while
  // ClearQueue empties the lists.
  InTempDir dir;
  RecordingSessions sessions;
};
