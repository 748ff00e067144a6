// Terminal bytes into the key decoder.
#include <string>
#include <vector>

#include "platform/keydecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (size_t i = 0; i < size; ++i) decoder.Feed(data[i], keys);
  decoder.Timeout(keys);
  if (decoder.Pending() || keys.size() > size) __builtin_trap();
  return 0;
}
