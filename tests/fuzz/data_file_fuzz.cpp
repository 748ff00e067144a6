// Whole data files into the reader, then a delete through the rewrite and a second read: the
// list must be whole, and the rewrite must take out exactly one entry and nothing else.
#include <algorithm>
#include <string>
#include <vector>

#include "app/hooks.h"
#include "common/text.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/fuzz/fuzz_env.h"
#include "ui/mainscreen.h"

namespace {

std::vector<std::string> LineTexts() TVX_REQUIRES(processLock) {
  std::vector<std::string> texts;
  const QueueEntry* prev = nullptr;
  for (QueueEntry* e = scheduler.queueList().head; e; prev = e, e = e->next) {
    if (e->prev != prev || e->queueNo != texts.size() + 1 || e->path().size() > kPathCapacity ||
        e->program.size() > kProgramCapacity || e->options().size() > kOptionsCapacity)
      __builtin_trap();
    texts.push_back(UpperAscii(e->lineText));
  }
  if (texts.size() != scheduler.queueList().count)
    __builtin_trap();
  return texts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (RegisterHooks(), EnterFuzzDir());
  if (!ready)
    return 0;
  // A last entry that always parses: a file without one ends the program (tested elsewhere).
  std::string file(reinterpret_cast<const char*>(data), size);
  WriteWhole(kDataFile, file + "\r\n* * * * * Z.EXE\r\n");
  CritSec lock;
  DatFile(kReadDataFile);
  std::vector<std::string> before = LineTexts();
  if (before.empty() || before.back() != "* * * * * Z.EXE")
    __builtin_trap();
  if (before.size() < 2)
    return 0;
  // The first entry goes; a line longer than a read piece is not one the rewrite finds.
  const QueueEntry* first = scheduler.queueList().head;
  std::string gone = UpperAscii(first->lineText);
  if (DatRewrite(kRewriteDelete, first, nullptr) != 0)
    return 0;
  if (FileExists(kDataWorkFile))
    __builtin_trap();
  DatFile(kReadDataFile);
  std::vector<std::string> after = LineTexts();
  before.erase(std::find(before.begin(), before.end(), gone));
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  if (after != before)
    __builtin_trap();
  return 0;
}
