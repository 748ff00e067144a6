// What tvxctl export carries out of a data file: each schedule line read by Tavrix's own
// parser, the five time fields as the values that can match, and the start as Tavrix makes it
// (the command processor's "-c TEXT" for a line without an extension, else the program with
// its words split at blanks, double quotes grouping; the session's directory first on PATH).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "queue/queue.h"

struct ExportEntry {
  int number = 0;  // as Tavrix numbers the data file's entries
  long line = 0;   // in the data file
  std::string lineText;
  std::unique_ptr<QueueEntry> entry;
  std::string key;  // "backup.sh-1a2b3c4d": the entry's stable key, as its kept output's folder
};

// The data file's schedule lines in order; the program words are looked up from the current
// directory, as Tavrix started in it looks them up.
std::vector<ExportEntry> ReadExportEntries(const std::string& dataFileText);

// Why the entry cannot be carried to a scheduler without a console; empty when it can.
std::string CarryProblem(const QueueEntry& entry);

// A field's values that can match (in range), rising, each once; empty for a field without a
// list ("*") and for a list that nothing matches, which CarryProblem refuses.
std::vector<int> FieldValues(const QueueEntry& entry, int field);
// True when the field has a list.
bool FieldRestricted(const QueueEntry& entry, int field);

struct StartCommand {
  std::vector<std::string> argv;  // argv[0] the program as found (absolute) or the processor
  std::string directory;          // absolute
  std::string path;               // PATH for the run: the directory, then this PATH
};
// The start of the entry from a Tavrix whose current directory is here (absolute).
StartCommand StartOf(const QueueEntry& entry, const std::string& here);

// The zone Tavrix's local time is in (TZ, else /etc/localtime's name); empty when unknown.
std::string LocalZoneName();

// The command; words[0] is "export". The exit code.
int ExportCommand(const std::vector<std::string>& words);
