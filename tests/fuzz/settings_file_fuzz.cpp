// Settings files of any content into the loader: only a whole record of 38 bytes changes the
// colours, and a saved scheme reads back as it was.
#include <array>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/state.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = EnterFuzzDir();
  if (!ready)
    return 0;
  std::string file(reinterpret_cast<const char*>(data), size);
  WriteWhole(kSettingsFile, file);
  std::array<unsigned char, kSchemeBytes> marker;
  marker.fill(0xA5);
  colorScheme = SchemeFromBytes(marker);
  LoadSettings();
  auto loaded = SchemeToBytes(colorScheme);
  if (size == kSchemeBytes ? std::string(loaded.begin(), loaded.end()) != file : loaded != marker)
    __builtin_trap();
  SaveSettings();
  colorScheme = SchemeFromBytes(marker);
  LoadSettings();
  if (SchemeToBytes(colorScheme) != loaded)
    __builtin_trap();
  return 0;
}
