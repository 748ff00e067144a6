#include "atpipe/atid.h"

#include <cstdint>
#include <cstdio>

#include "platform/bytes.h"

std::string AtEntryId(const std::string& lineText) {
  // FNV-1a: short, fixed forever and the same on every machine.
  uint32_t hash = 2166136261u;
  for (unsigned char c : Bytes(lineText)) {
    hash ^= c;
    hash *= 16777619u;
  }
  char id[16];
  snprintf(id, sizeof id, "%08x", hash);
  return id;
}
