#include "platform/memory.h"

#include <malloc.h>

namespace {

constexpr int kArenas = 1;
// Fixed, so that the allocator does not raise them after a busy minute's large tables were
// freed: a table this large is mapped and unmapped whole, and the free end of the heap goes
// back once it is this large.
constexpr int kMappedFrom = 64 * 1024;
constexpr int kTrimFrom = 64 * 1024;

}  // namespace

void LimitMemoryArenas() {
  mallopt(M_ARENA_MAX, kArenas);
  mallopt(M_MMAP_THRESHOLD, kMappedFrom);
  mallopt(M_TRIM_THRESHOLD, kTrimFrom);
}

void ReturnFreeMemory() {
#if !defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer its own allocator serves every block, and glibc's trim can walk an
  // arena that was never set up.
  malloc_trim(0);
#endif
}
