#include "engine/shutdown.h"

#include <atomic>
#include <cstdio>

#include "atpipe/atfile.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "queue/queue.h"

namespace {
std::atomic<bool> shuttingDown{false};
}  // namespace

bool ShuttingDown() { return shuttingDown; }

void ShutDown() {
  CritSec lock;
  shuttingDown = true;
  DosSleep(500);  // stopped sessions end and are logged meanwhile
  AR_ATLine(0, "TERM");
  ClearQueue(0);
  LOG(1, "Tavrix/2 OFFLINE - System ShutDown ...\n");
  fflush(nullptr);
}
