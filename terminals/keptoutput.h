// The kept output of runs: one UTF-8 text file per run in "Tavrix.OUT" beside the data file,
// in one folder per entry named from the program's base name and a hash of the entry's
// schedule line (so renumbered or deleted entries never share a folder), each file named by the
// run's local start time, YYYY-MM-DD_HH-MM-SS.txt. The latest kKeptRuns runs of an entry are
// kept. Files are written through a work file, flushed and renamed; nothing here takes the
// process lock. Kept output never leaves the root: the root, the folders and the run files are
// reached without following links, and a link in the place of one is left alone (a folder: the
// run is not kept, ELOOP; a run file's name: the next name is taken). Only the user may read
// it: folders 0700, run files 0600, whatever the umask; older folders are tightened when next
// written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kKeptOutputRoot = "Tavrix.OUT";
constexpr int kKeptRuns = 10;
// Job output often holds secrets: only the user reads it, whatever the umask.
constexpr unsigned kKeptFolderMode = 0700;
constexpr unsigned kKeptFileMode = 0600;

// "backup.sh-1a2b3c4d": the entry's folder inside the root.
std::string EntryFolderName(const std::string& program, const std::string& lineText);

// Writes one run's text and removes the entry's runs beyond the latest kKeptRuns (plain files
// of the run names' pattern, nothing else). An empty text writes nothing. 0, or the errno of
// what failed (nothing half written is left behind; EOVERFLOW for a start time that names no
// file: no local time, or a year past 9999). Notes, when given, tell the run file's name
// (empty when nothing was written) and whether a link stood where a run file would go (left
// alone; the run takes the next name).
struct KeptRunNotes {
  std::string name;
  bool passedLink = false;
};
int KeepRun(const std::string& root,
            const std::string& folder,
            int64_t startEpoch,
            const std::string& text,
            KeptRunNotes* notes = nullptr);

// What a run's file name begins with: its local start time, YYYY-MM-DD_HH-MM-SS (for a time
// that names no file, a text no kept run's name begins with).
std::string RunFileStamp(int64_t startEpoch);

// The entry's kept runs, newest first, as paths.
std::vector<std::string> KeptRuns(const std::string& root, const std::string& folder);
