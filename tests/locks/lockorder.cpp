// Two real locks of the tree, the pool's mutex and the process lock, taken in the order that
// -DTVX_POOL_FIRST picks: lockorder_test.sh expects clang to refuse the pool's mutex first and to
// take the process lock first, so that the refusal is the order's and nothing else's.
#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/sessionterminalpool.h"

void TakeBoth() {
#ifdef TVX_POOL_FIRST
  MutexLock pool(poolMutex);
  CritSec process;
#else
  CritSec process;
  MutexLock pool(poolMutex);
#endif
}
