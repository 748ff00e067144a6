// tvxctl history [NUMBER] [-n RUNS] [--json]: the latest runs of a data-file entry (of every
// entry without a number), newest first, from the history files that Tavrix names on the pipe.
#pragma once

#include <string>
#include <vector>

#include "terminals/runhistory.h"

// A run and the folder of kept output its history lies in (absolute).
struct HistoryRun {
  RunRecord record;
  std::string folder;
};

// The runs of all the files, newest first (by end, then start), at most runs of them.
std::vector<HistoryRun> LatestRuns(const std::vector<std::vector<HistoryRun>>& files, size_t runs);
// "5s", "3m 07s", "2h 05m", "1d 3h".
std::string DurationText(int64_t seconds);
std::string HistoryTable(const std::vector<HistoryRun>& runs);
std::string HistoryJson(const std::vector<HistoryRun>& runs);

// The history files Tavrix names for a data-file entry (for all entries when number is empty);
// ends tvxctl with noEntry or malformed when Tavrix refuses the request.
std::vector<std::string> HistoryFilesOf(const std::string& number, int noEntry, int malformed);

// The command; words[0] is "history". The exit code.
int HistoryCommand(const std::vector<std::string>& words, bool json);
