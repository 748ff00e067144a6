// An entry as its outside observers name it (the metrics' series, a notice's turn): its list and
// its stable key from its line, the name of its kept-output folder for a data-file entry and
// its AT id for an AT entry. Renumbering, which every reread and every AT job's leaving does,
// changes neither; it outlives the entry, so that what is counted for it stays.
#pragma once

#include <string>
#include <tuple>

#include "atpipe/atid.h"
#include "queue/outputfolder.h"
#include "queue/queue.h"

struct EntryKey {
  bool at = false;
  std::string id;
  bool operator<(const EntryKey& o) const { return std::tie(at, id) < std::tie(o.at, o.id); }
  bool operator==(const EntryKey& o) const = default;
};

inline EntryKey KeyOf(const QueueEntry& e) {
  bool at = e.atTime().has_value();
  return EntryKey{at, at ? AtEntryId(e.lineText) : OutputFolderOf(kRunProgram, e)};
}
