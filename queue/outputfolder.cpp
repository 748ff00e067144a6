#include "queue/outputfolder.h"

#include "queue/queue.h"
#include "terminals/keptoutput.h"

// Data-file runs, AT runs and macro checks each keep their output apart.
std::string OutputFolderOf(int mode, const QueueEntry& e) {
  std::string base = e.program;
  size_t slash = base.find_last_of("\\/");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  if (mode == 1) base = "check-" + base;
  if (e.atTime) base = "at-" + base;
  return EntryFolderName(base, e.lineText);
}
