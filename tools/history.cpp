/*
 * Prints the newest runs of one data-file entry, or of all entries, as a table or a JSON array.
 * HistoryCommand checks the words, HistoryFilesOf asks Tavrix over the pipe which history files
 * apply, and ReadFile opens those files directly and ties their runs to the folder they came from.
 * LatestRuns then merges and cuts the lists, and one of the two printers makes the text.
 */
#include "tools/history.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <tuple>

#include "common/formatted.h"
#include "common/text.h"
#include "platform/cp437.h"
#include "tools/json.h"
#include "tools/pipeclient.h"
#include "tools/sessioncommands.h"

namespace {

constexpr size_t kDefaultRuns = 20;
const std::string kEod =
    "\xFE"
    "EOD"
    "\xFE";

// Empty when the record names no kept output, so that the JSON does not show a bare folder as if
// it were a run.
std::string KeptPath(const HistoryRun& run) {
  return run.record.kept.empty() ? "" : run.folder + "/" + run.record.kept;
}

// A negative code prints as a dash; others are padded to three digits, so 8 becomes "008".
std::string RcText(const RunRecord& r) {
  char buf[16];
  if (r.rc < 0)
    return "-";
  snprintf(buf, sizeof buf, "%03d", r.rc);
  return buf;
}

// A file that cannot be opened gives no runs and no error, so the runs of the other files are
// still shown.
std::vector<HistoryRun> ReadFile(const std::string& path) {
  std::vector<HistoryRun> runs;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return runs;
  std::stringstream text;
  text << in.rdbuf();
  size_t slash = path.rfind('/');
  // "/a/b/runs" gives "/a/b"; a path without a slash gives ".", which keeps KeptPath's result
  // relative to the current folder.
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  for (const RunRecord& r : ParseRunHistory(text.str()))
    runs.push_back({r, folder});
  return runs;
}

}  // namespace

std::vector<HistoryRun> LatestRuns(const std::vector<std::vector<HistoryRun>>& files, size_t runs) {
  std::vector<HistoryRun> all;
  // A file holds its runs oldest first; stable sorting keeps the later of two runs that ended
  // in the same second first.
  for (const auto& file : files)
    all.insert(all.end(), file.rbegin(), file.rend());
  // The comparison is turned round to put the newest first: the end time decides, and the start
  // time breaks a tie.
  std::stable_sort(all.begin(), all.end(), [](const HistoryRun& a, const HistoryRun& b) {
    return std::tie(a.record.end, a.record.start) > std::tie(b.record.end, b.record.start);
  });
  if (all.size() > runs)
    all.resize(runs);
  return all;
}

// Two units at most, the rest cut off and not rounded: 7500 seconds are 125 minutes, hence "2h
// 05m", and 97200 are 27 hours, hence "1d 3h". A negative value takes the first branch.
std::string DurationText(int64_t s) {
  char buf[32];
  if (s < 60) {
    snprintf(buf, sizeof buf, "%llds", static_cast<long long>(s));
  } else if (s < 3600) {
    snprintf(buf, sizeof buf, "%lldm %02llds", static_cast<long long>(s / 60),
             static_cast<long long>(s % 60));
  } else if (s < 86400) {
    snprintf(buf, sizeof buf, "%lldh %02lldm", static_cast<long long>(s / 3600),
             static_cast<long long>(s / 60 % 60));
  } else {
    snprintf(buf, sizeof buf, "%lldd %lldh", static_cast<long long>(s / 86400),
             static_cast<long long>(s / 3600 % 24));
  }
  return buf;
}

std::string HistoryTable(const std::vector<HistoryRun>& runs) {
  std::string out =
      "NO   KIND   START                DURATION  RC   EXPECTED  ENDED         PROGRAM\n";
  for (const HistoryRun& run : runs) {
    const RunRecord& r = run.record;
    char expected[24];
    snprintf(expected, sizeof expected, "%03d %s", r.expectedRc, r.met ? "ok" : "NO");
    // No byte of the program's name can move the terminal.
    out += Formatted("%03d  %-6s %-20s %-9s %-4s %-9s %-13s ", r.number, r.kind.c_str(),
                     LocalTimeText(r.start).c_str(), DurationText(r.Duration()).c_str(),
                     RcText(r).c_str(), expected, RunHowWord(r.how)) +
           Utf8OrCp437(r.program, true) + "\n";
  }
  return out;
}

std::string HistoryJson(const std::vector<HistoryRun>& runs) {
  std::string out = "[";
  for (size_t i = 0; i < runs.size(); ++i) {
    const RunRecord& r = runs[i].record;
    JsonObject o;
    o.FormatVersion()
        .Text("kind", r.kind)
        .Raw("number", std::to_string(r.number))
        .Text("program", r.program)
        .Text("start", LocalTimeText(r.start))
        .Text("end", LocalTimeText(r.end))
        .Raw("startEpoch", std::to_string(r.start))
        .Raw("endEpoch", std::to_string(r.end))
        .Raw("durationSeconds", std::to_string(r.Duration()))
        .Number("rc", r.rc >= 0 ? r.rc : -1)
        .Raw("expectedRc", std::to_string(r.expectedRc))
        .Bool("met", r.met)
        .Text("ended", RunHowWord(r.how))
        .Text("keptRun", KeptPath(runs[i]));
    // The separator goes before every object but the first, so no runs at all give a valid "[]".
    out += (i ? ",\n " : "") + o.Close();
  }
  return out + "]\n";
}

// The first reply is the verdict on the request and has to be read before the paths, which follow
// one to a reply until the end mark. The two exit codes are parameters because the caller decides
// what a refusal means.
std::vector<std::string> HistoryFilesOf(const std::string& number, int noEntry, int malformed) {
  Connection c;
  Send(c,
       "\xFE"
       "HISTORY"
       "\xFE" +
           number);
  std::string answer = Receive(c);
  if (answer ==
      "\xFE"
      "NOENTRY")
    Fail(noEntry, "no entry " + number + " in the data file");
  if (answer !=
      "\xFE"
      "0")
    Fail(malformed, "the request was refused as malformed");
  std::vector<std::string> files;
  for (std::string path; (path = Receive(c)) != kEod;)
    files.push_back(path);
  return files;
}

int HistoryCommand(const std::vector<std::string>& words, bool json) {
  std::string number;
  size_t runs = kDefaultRuns;
  // The caller must have taken --json out of the words; left in, it would end in the refusal
  // below.
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    bool digits = !w.empty() && w.find_first_not_of("0123456789") == std::string::npos;
    if (w == "-n" && i + 1 < words.size()) {
      const std::string& value = words[++i];
      // The tests run from left to right, so stoul sees nothing but one to six digits and cannot
      // throw or overflow.
      if (value.empty() || value.size() > 6 ||
          value.find_first_not_of("0123456789") != std::string::npos || std::stoul(value) == 0)
        Fail(kMalformed, "-n takes a number of runs, 1 or more");
      runs = std::stoul(value);
    } else if (digits && number.empty() && w.size() <= 5) {
      number = w;
    } else {
      Fail(kMalformed,
           "history takes a data-file entry's NUMBER, -n RUNS and --json, not '" + w + "'");
    }
  }
  std::vector<std::vector<HistoryRun>> files;
  for (const std::string& path : HistoryFilesOf(number, kNoEntry, kMalformed))
    files.push_back(ReadFile(path));
  std::vector<HistoryRun> latest = LatestRuns(files, runs);
  fputs((json ? HistoryJson(latest) : HistoryTable(latest)).c_str(), stdout);
  return kOk;
}
