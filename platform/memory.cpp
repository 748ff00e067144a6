#include "platform/memory.h"

#include <malloc.h>

namespace {

constexpr int kArenas = 2;

}  // namespace

void LimitMemoryArenas() {
  mallopt(M_ARENA_MAX, kArenas);
}

void ReturnFreeMemory() {
  malloc_trim(0);
}
