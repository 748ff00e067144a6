// Pipe requests into the dispatcher over a small queue list.
#include <string>
#include <vector>

#include "app/hooks.h"
#include "atpipe/atfile.h"
#include "atpipe/protocol.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/fuzz/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    RegisterHooks();
    if (!EnterFuzzDir())
      return false;
    // The name is relative, so this must follow EnterFuzzDir, which changes the directory.
    WriteWhole("Tavrix.DAT", "* * * * * A.EXE\r\n0 0 1 1 * /PM b.sh x\r\n");
    DatFile(kReadBothFiles);
    return true;
  }();
  if (!ready)
    return 0;
  std::string request(reinterpret_cast<const char*>(data), size);
  // Without a NUL, find gives npos and the first substr keeps the whole input.
  request = request.substr(0, request.find('\0')).substr(0, kRequestCapacity);
  // Compared after the cut, so this request followed by a NUL and more bytes is skipped too.
  if (request ==
      "\xFE"
      "TERM"
      "\xFE")
    return 0;
  std::vector<std::string> replies;
  Dispatch(request, replies);
  CritSec lock;
  // The list outlives an input: 50 entries stay for the next one, 51 are cleared.
  if (scheduler.atList().count > 50) {  // accepted AT lines pile up otherwise
    ClearQueue(kClearAtList);
    remove("Tavrix.AT");
  }
  return 0;
}
