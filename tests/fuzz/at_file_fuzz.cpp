// Whole AT files into the loader, with the flush that follows every load: the list must be
// whole, and the rewrite that takes out passed lines must keep every other line as it was.
#include <algorithm>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "atpipe/atfile.h"
#include "platform/critsec.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/fuzz/fuzz_env.h"

namespace {

// The file's lines as the reader sees them: a line ends at LF, CR LF or a lone CR.
std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = content.find_first_of("\r\n", start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(content.substr(start, end - start));
    if (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n')
      ++end;
  }
  if (start < content.size())
    lines.push_back(content.substr(start));
  return lines;
}

std::vector<std::string> OtherThanAtLines(const std::vector<std::string>& lines) {
  std::vector<std::string> others;
  for (const std::string& l : lines)
    if (l.rfind("@ ", 0) != 0)
      others.push_back(l);
  return others;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (RegisterHooks(), EnterFuzzDir());
  if (!ready)
    return 0;
  std::string file(reinterpret_cast<const char*>(data), size);
  WriteWhole(kAtFile, file);
  CritSec lock;
  DatFile(kReadAtFile);
  uint16_t count = 0;
  for (QueueEntry* e = scheduler.atList().head; e; e = e->next)
    if (++count != e->queueNo || !e->atTime() || e->atTime()->size() > 16)
      __builtin_trap();
  if (count != scheduler.atList().count || PendingAtKills() != 0 || PendingAtAdds() != 0)
    __builtin_trap();
  std::vector<std::string> before = Lines(file), after = Lines(ReadWhole(kAtFile));
  if (OtherThanAtLines(before) != OtherThanAtLines(after))
    __builtin_trap();
  for (const std::string& l : after)
    if (std::find(before.begin(), before.end(), l) == before.end())
      __builtin_trap();
  return 0;
}
