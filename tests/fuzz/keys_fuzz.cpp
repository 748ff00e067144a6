// Terminal bytes into the key decoder, both the console's keys and the input for programs.
#include <string>
#include <vector>

#include "platform/keydecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  for (size_t i = 0; i < size; ++i)
    decoder.Feed(data[i], events);
  decoder.Timeout(events);
  size_t keys = 0;
  for (const KeyEvent& e : events)
    keys += e.keys.size();
  if (decoder.Pending() || keys > size || events.size() > size)
    __builtin_trap();
  return 0;
}
