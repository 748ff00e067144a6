// The lines of a data file read as Tavrix reads them, with the notes Tavrix would log for each
// (caught from the log's standard-error copy, so they are the parser's own words): for
// tvxctl check, edit and next. Runs in tvxctl's process only: it takes standard error for
// the time it parses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "queue/queue.h"

struct CheckedLine {
  int number = 0;
  std::string text;
  bool refused = false;               // a schedule line Tavrix would not schedule
  std::vector<std::string> notes;     // as logged, without the date and time
  std::shared_ptr<QueueEntry> entry;  // the entry Tavrix would make, numbered as it would
};

struct CheckedFile {
  std::vector<CheckedLine> lines;  // every line that is a schedule or AT line or drew a note
  int entries = 0;
  int refused = 0;
  // Tavrix ends when a data file holds no entry, so such a file is refused whole.
  bool Acceptable() const { return refused == 0 && entries > 0; }
};

CheckedFile CheckDataText(const std::string& text);

// The notes of a checked file as "NAME:LINE: ..." lines, then a summary line.
std::string CheckReport(const std::string& name, const CheckedFile& file);

// False (errno set) when the file cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);

// tvxctl check [FILE]: the notes for FILE (Tavrix.DAT here by default); 0 when every line is
// scheduled, 1 when one is refused, the file has no entry or cannot be read.
int CheckCommand(const std::vector<std::string>& args);
