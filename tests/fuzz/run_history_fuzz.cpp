// History files of any content into the reader: it takes only whole lines that are records,
// and each record it takes writes back to a line that reads as the same record.
#include <algorithm>
#include <string>

#include "terminals/runhistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<RunRecord> records = ParseRunHistory(text);
  if (records.size() > static_cast<size_t>(std::count(text.begin(), text.end(), '\n')))
    __builtin_trap();
  for (const RunRecord& r : records) {
    std::string line = FormatRunRecord(r);
    RunRecord back;
    if (line.find('\n') != line.size() - 1 ||
        !ParseRunRecord(line.substr(0, line.size() - 1), back) || !(back == r))
      __builtin_trap();
  }
  return 0;
}
