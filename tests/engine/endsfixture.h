// A schedule whose runs end as the reaper reports them to the monitor: the fixture of the tests
// of what an end does (its log line, the entry's state, its record, the metrics, the notice).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "atpipe/atfile.h"
#include "engine/clockthread.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"

class EndsTest : public testing::Test {
 protected:
  void SetUp() override {
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ResetAtFile();
    ResetClockState();
    KbdFlush();
  }
  void TearDown() override {
    CritSec lock;
    ClearQueue(kClearBothLists);
    ResetLog();
    KbdFlush();
  }
  void Load(const std::string& dat) {
    WriteFile("Tavrix.DAT", dat);
    DatFile(kReadBothFiles);
  }
  std::string Log() { return ReadFile("Tavrix.LOG"); }
  // The queue list's entry numbered n, looked up under the lock.
  QueueEntry* Queued(uint16_t n) {
    CritSec lock;
    return FindQueue(n);
  }
  QueueEntry* FirstAt() {
    CritSec lock;
    return scheduler.atList().head;
  }
  // The entry's session ends with rc, as the reaper reports it.
  void End(QueueEntry* e, uint16_t rc) {
    KbdInject(PlainKey(' '));  // cuts a notice short
    HandleTermination(TermElement{static_cast<uint16_t>(e->sessionId), rc});
    KbdFlush();
  }

  InTempDir dir;
  FakeClock clock{2026, 12, 22, 8, 0};
  RecordingSessions sessions;
};
