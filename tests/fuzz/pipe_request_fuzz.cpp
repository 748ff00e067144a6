// Pipe requests into the dispatcher over a small queue list.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "atpipe/atfile.h"
#include "atpipe/protocol.h"
#include "log/log.h"
#include "platform/sessions.h"
#include "queue/datfile.h"
#include "queue/queue.h"

namespace {
// Starts nothing: the fuzzer sends start requests by the thousand.
class NoSessions : public SessionManager {
 public:
  SessionStart Start(const STARTDATA&, const std::string&) override { return {370, 0, 0}; }
  uint16_t Set(uint32_t, const STATUSDATA&) override { return 0; }
  uint16_t Stop(uint16_t, uint32_t) override { return 0; }
  uint16_t Select(uint32_t) override { return 0; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    static NoSessions none;
    RegisterHooks();
    SetSessionManager(&none);
    static char tmpl[] = "/tmp/tvxfuzz.XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return false;
    atexit([] { std::filesystem::remove_all(tmpl); });
    FILE* f = fopen("Tavrix.DAT", "w");
    fputs("* * * * * A.EXE\r\n0 0 1 1 * /PM b.sh x\r\n", f);
    fclose(f);
    DatFile(0);
    return true;
  }();
  if (!ready) return 0;
  std::string request(reinterpret_cast<const char*>(data), size);
  request = request.substr(0, request.find('\0')).substr(0, kRequestCapacity);
  if (request == "\xFE" "TERM" "\xFE") return 0;
  std::vector<std::string> replies;
  Dispatch(request, replies);
  if (atList.count > 50) ClearQueue(2);  // accepted AT lines pile up otherwise
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"\xFE" "VER", "\xFA" "INFOT", "\xFE" "SET\xFA" "1\xFA\xFE" "ALL\xFE", "\xFE" "SET\xFA" "0\xFA" "2\xF8",
          "\xFE" "SET\xFA" "3\xFA" "a", "@ 12/31/199 23:59 a b X.EXE", "\xFE" "P", "\xFE" "R",
          "\xFE" "LIST" "\xFE"};
}
