// The engine's threads together with the real session manager: a program started, reaped,
// reported on the termination queue and handled by the monitor thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "engine/launcher.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/fixture.h"

namespace {

// Waits, outside the process lock, until the condition holds under it.
template <class Condition>
bool Eventually(Condition condition) {
  return WaitUntil([&] {
    CritSec lock;
    return condition();
  });
}

TEST(EngineThreads, ProgramEndReachesTheMonitor) {
  InTempDir dir;
  ResetLog();
  LOG(kLogSetFileName, "Tavrix.LOG");
  MakeExecutable("job.sh", "#!/bin/sh\necho \"$1\" > out.txt\nexit 4\n");
  MakeExecutable("check.sh", "#!/bin/sh\nexit 1\n");
  WriteFile("Tavrix.DAT", "* * * * * job.sh one\r\n* * * * * /M:check.sh job.sh two\r\n");
  DatFile(kReadDataFile);
  std::thread(DRQueue).detach();
  QueueEntry* first;
  QueueEntry* second;
  {
    CritSec lock;
    first = FindQueue(1);
    second = FindQueue(2);
  }
  // Ends posted before the monitor holds its queue would be dropped.
  ASSERT_TRUE(Eventually([] { return DosQueueHolder(kTermQueueName) == getpid(); }));
  EXPECT_EQ(RunQueue(kRunProgram, first), 0);
  EXPECT_EQ(RunQueue(kRunMacroCheck, second), 0);
  EXPECT_TRUE(Eventually([&] { return first->state == Ready && second->state == Ready; }));
  EXPECT_TRUE(Eventually([] {
    CritSec lock;
    return NoneRunning(scheduler.queueList());
  }));
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_NE(log.find("Queue #001 job.sh Terminated, RC: 004"), std::string::npos) << log;
  EXPECT_NE(log.find("Launching #002 job.sh two"), std::string::npos) << log;
  EXPECT_NE(log.find("Queue #002 job.sh Terminated, RC: 004"), std::string::npos) << log;
  EXPECT_EQ(ReadFile("out.txt"), "two\n");
}

}  // namespace
