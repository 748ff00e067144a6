// tvxctl grep [-i] [-l] [-c] [--since DATE] [--json] PATTERN [ENTRY...]: the lines of kept runs
// that match a POSIX extended regular expression (as grep -E reads it), newest run first, each
// after its entry, program, run start and line number. The runs are those the history files
// name that Tavrix gives on the pipe; they are read side by side. Exit codes as grep's: 0 a line
// matched, 1 none did, 2 an error.
#pragma once

#include <regex.h>
#include <cstdint>

#include <optional>
#include <string>
#include <vector>

struct KeptRun {
  int number = 0;
  std::string program;
  int64_t start = 0, end = 0;  // seconds since the epoch
  std::string path;            // the kept transcript
};

struct LineMatch {
  long line = 0;  // from 1
  std::string text;
};

// One compiled pattern; a literal without -i is searched for as bytes, the rest with regexec.
class LineMatcher {
 public:
  // problem is set when the pattern does not compile.
  LineMatcher(const std::string& pattern, bool ignoreCase, std::string& problem);
  ~LineMatcher();
  LineMatcher(const LineMatcher&) = delete;
  LineMatcher& operator=(const LineMatcher&) = delete;
  // The matching lines of the text, in order; with countOnly their texts stay empty, with
  // firstOnly the search ends at the first.
  std::vector<LineMatch> Matches(const std::string& text, bool countOnly, bool firstOnly) const;

 private:
  std::string literal_;
  bool compiled_ = false;
  regex_t regex_{};
};

struct Searched {
  std::vector<LineMatch> matches;
  bool unreadable = false;
};
// Each run's transcript searched, side by side on every processor; in the order of the runs.
std::vector<Searched> SearchRuns(const std::vector<KeptRun>& runs,
                                 const std::string& pattern,
                                 bool ignoreCase,
                                 bool countOnly,
                                 bool firstOnly);

// "YYYY-MM-DD" (its midnight) or "YYYY-MM-DD HH:MM" (also with "T"), local time, as seconds
// since the epoch.
std::optional<int64_t> SinceTime(const std::string& text);

// The runs (as their histories hold them, oldest first) that started at or after since, newest
// first, each once.
std::vector<KeptRun> RunsToSearch(const std::vector<KeptRun>& runs, int64_t since);

// The command; words[0] is "grep". The exit code.
int GrepCommand(const std::vector<std::string>& words, bool json);
