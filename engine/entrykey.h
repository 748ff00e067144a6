// An entry as its outside observers name it (the metrics' labels, a notice's turn): its list,
// number and program. It outlives the entry, so that a reread of the data file that leaves an
// entry in place keeps what is counted for it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "queue/queue.h"

struct EntryKey {
  bool at = false;
  uint16_t number = 0;
  std::string program;
  bool operator<(const EntryKey& o) const {
    return std::tie(at, number, program) < std::tie(o.at, o.number, o.program);
  }
};

inline EntryKey KeyOf(const QueueEntry& e) {
  return EntryKey{e.atTime().has_value(), e.queueNo, e.program};
}
