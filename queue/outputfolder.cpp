#include "queue/outputfolder.h"

#include "platform/paths.h"
#include "queue/queue.h"
#include "terminals/keptoutput.h"

// Data-file runs, AT runs and macro checks each keep their output apart.
std::string OutputFolderOf(RunMode mode, const QueueEntry& e) {
  std::string base = FileNameOf(e.program);
  if (mode == kRunMacroCheck)
    base = "check-" + base;
  if (e.atTime())
    base = "at-" + base;
  return EntryFolderName(base, e.lineText);
}
