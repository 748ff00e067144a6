// The fixture of the tests that hold schedule lines against cron's reading of them: a fresh
// folder and log, an empty schedule, the clock at 08:00:30 on 2026-12-22.
#pragma once

#include <gtest/gtest.h>

#include "log/log.h"
#include "platform/critsec.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/fixture.h"

class CronFixture : public testing::Test {
 protected:
  void SetUp() override {
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    scheduler.queueList() = EntryList{};
  }
  void TearDown() override { ResetLog(); }

  InTempDir dir;
  FakeClock clock{2026, 12, 22, 8, 0, 30};
};
