/*
 * Fills in the part that run events share from an entry, and names each reason for a failed start.
 */
#include "engine/runevent.h"

#include "platform/clock.h"
#include "queue/queue.h"

const char* StartFailureWord(StartFailure why) {
  switch (why) {
    case StartFailure::kNone:
      return "";
    case StartFailure::kDrive:
      return "drive";
    case StartFailure::kDirectory:
      return "directory";
    case StartFailure::kNotFound:
      return "not-found";
    case StartFailure::kNoSession:
      return "no-session";
    case StartFailure::kOther:
      return "start-failed";
  }
  return "";
}

RunEvent RunEventOf(RunEventKind kind, RunMode mode, const QueueEntry& entry) {
  RunEvent e;
  e.kind = kind;
  e.mode = mode;
  // Borrowed, not copied: the event must not outlive the entry.
  e.entry = &entry;
  e.key = KeyOf(entry);
  e.at = entry.atTime().has_value();
  e.when = EpochSecondsToTheMillisecond();
  e.end = DosGetEpochSeconds();
  // A macro check has a start time of its own, apart from the entry's last start.
  e.start = mode == kRunMacroCheck ? entry.checkStart() : entry.lastStart;
  return e;
}
