/*
 * Searches the transcripts of kept runs for a pattern and prints the hits. GrepCommand reads the
 * words, checks the pattern, gathers the runs from the history files and has RunsToSearch order
 * them before SearchRuns reads the transcripts. The worker threads there share one atomic index,
 * and each writes just the result slot it has claimed, so results[i] belongs to runs[i] and the
 * printing loop pairs them by index. The output is collected in one string and written after the
 * last run.
 */
#include "tools/keptgrep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <tuple>

#include "common/text.h"
#include "platform/cp437.h"
#include "terminals/runhistory.h"
#include "tools/history.h"
#include "tools/json.h"
#include "tools/pipeclient.h"

namespace {

constexpr int kFound = 0, kNoneFound = 1, kError = 2;
constexpr const char* kEreSpecial = ".[]()*+?{}|^$\\";

// Returns false when the file cannot be opened or a read fails, and text may then hold a part of
// it. The size from fstat is just a hint for reserve: the loop reads until read gives 0, so a file
// that has grown meanwhile is still read to its end.
bool ReadWhole(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0)
    text.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return n == 0;
}

// The runs the history files name, with the folder each file lies in.
std::vector<KeptRun> RunsOfHistory(const std::string& path) {
  std::vector<KeptRun> runs;
  std::string text;
  if (!ReadWhole(path, text))
    return runs;
  std::string folder = path.substr(0, path.rfind('/'));
  for (const RunRecord& r : ParseRunHistory(text))
    if (!r.kept.empty())
      runs.push_back({r.number, r.program, r.start, r.end, folder + "/" + r.kept});
  return runs;
}

// The history files of the entries (all when none), as Tavrix names them.
std::vector<std::string> HistoryFiles(const std::vector<std::string>& entries) {
  std::vector<std::string> files;
  // Without entries the list becomes one empty number, so that the loop below asks once instead of
  // not at all.
  std::vector<std::string> asked = entries.empty() ? std::vector<std::string>{""} : entries;
  for (const std::string& number : asked)
    for (const std::string& path : HistoryFilesOf(number, kError, kError))
      files.push_back(path);
  return files;
}

std::string RunText(const KeptRun& run) {
  char number[16];
  snprintf(number, sizeof number, "%03d", run.number);
  return std::string(number) + " " + Utf8OrCp437(run.program, true) + " " +
         LocalTimeText(run.start);
}

// The object is returned still open: the caller adds the count, or the line and its text, before
// Close.
JsonObject RunJson(const KeptRun& run) {
  JsonObject o;
  o.Raw("number", std::to_string(run.number))
      .Text("program", run.program)
      .Text("start", LocalTimeText(run.start))
      .Raw("startEpoch", std::to_string(run.start))
      .Text("keptRun", run.path);
  return o;
}

// The bytes from at up to end, which is not before it.
size_t BytesTo(const char* at, const char* end) {
  return static_cast<size_t>(end - at);
}

}  // namespace

LineMatcher::LineMatcher(const std::string& pattern, bool ignoreCase, std::string& problem) {
  // An empty pattern goes to regcomp although it has no special character, because Matches takes
  // an empty literal_ without a compiled pattern to mean that compiling failed. "disk full" is
  // searched as bytes, "disk.*full" is compiled.
  if (!ignoreCase && pattern.find_first_of(kEreSpecial) == std::string::npos && !pattern.empty()) {
    literal_ = pattern;
    return;
  }
  // Matches passes the whole text, not single lines. REG_NEWLINE makes ^ and $ work at each line
  // and keeps "." from running across a line end.
  int rc =
      regcomp(&regex_, pattern.c_str(), REG_EXTENDED | REG_NEWLINE | (ignoreCase ? REG_ICASE : 0));
  if (rc != 0) {
    char message[256];
    regerror(rc, &regex_, message, sizeof message);
    // compiled_ stays false on this path, so the destructor does not free a pattern that was never
    // built. On success problem is left as it was, so the caller must pass it in empty.
    problem = message;
    return;
  }
  compiled_ = true;
}

LineMatcher::~LineMatcher() {
  if (compiled_)
    regfree(&regex_);
}

std::vector<LineMatch> LineMatcher::Matches(const std::string& text,
                                            bool countOnly,
                                            bool firstOnly) const {
  std::vector<LineMatch> found;
  if (!compiled_ && literal_.empty())
    return found;
  const char* begin = text.c_str();  // NUL-terminated for regexec
  const char* end = begin + text.size();
  const char* counted = begin;  // lines counted up to here
  long line = 1;
  for (const char* at = begin; at < end;) {
    const char* hit = nullptr;
    if (compiled_) {
      regmatch_t m{};
      // When the search resumes behind a NUL, at can be in the middle of a line; without
      // REG_NOTBOL a "^" would match there.
      int flags = at > begin && at[-1] != '\n' ? REG_NOTBOL : 0;
      if (regexec(&regex_, at, 1, &m, flags) != 0) {
        // regexec sees the text up to a NUL only; the search goes on behind it.
        const char* nul = static_cast<const char*>(memchr(at, '\0', BytesTo(at, end)));
        if (!nul)
          break;
        at = nul + 1;
        continue;
      }
      hit = at + m.rm_so;
    } else {
      hit =
          static_cast<const char*>(memmem(at, BytesTo(at, end), literal_.data(), literal_.size()));
      if (!hit)
        break;
    }
    if (hit >= end)
      break;  // an empty match behind the last line end
    // This can go back before at, when the search resumed behind a NUL, so the line is returned
    // from its true start.
    const char* lineStart = hit;
    while (lineStart > begin && lineStart[-1] != '\n')
      --lineStart;
    const char* lineEnd = static_cast<const char*>(memchr(hit, '\n', BytesTo(hit, end)));
    if (!lineEnd)
      lineEnd = end;
    line += std::count(counted, lineStart, '\n');
    counted = lineStart;
    found.push_back({line, countOnly ? "" : std::string(lineStart, lineEnd)});
    if (firstOnly)
      break;
    // Going on behind the line end reports a line once, however often the pattern occurs in it. If
    // the last line has no line end, at becomes end + 1 and the loop condition stops.
    at = lineEnd + 1;
  }
  return found;
}

std::vector<Searched> SearchRuns(const std::vector<KeptRun>& runs,
                                 const std::string& pattern,
                                 bool ignoreCase,
                                 bool countOnly,
                                 bool firstOnly) {
  // Sized before the threads start and not resized after, so they can fill different elements
  // without a lock.
  std::vector<Searched> results(runs.size());
  std::atomic<size_t> next{0};
  // glibc's regexec locks its pattern: each thread compiles its own.
  auto work = [&] {
    std::string problem;
    LineMatcher matcher(pattern, ignoreCase, problem);
    // next++ gives each index to one thread. A thread busy with a long transcript does not hold up
    // the others, which go on taking the remaining runs.
    for (size_t i; (i = next++) < runs.size();) {
      std::string text;
      if (!ReadWhole(runs[i].path, text)) {
        results[i].unreadable = true;
        continue;
      }
      results[i].matches = matcher.Matches(text, countOnly, firstOnly);
    }
  };
  // hardware_concurrency may return 0, hence the 1. With 3 runs on 8 processors threads is 3: two
  // in the pool and the calling one, which is why the loop starts at 1.
  size_t threads = std::min<size_t>(std::max(1u, std::thread::hardware_concurrency()), runs.size());
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& t : pool)
    t.join();
  return results;
}

std::optional<int64_t> SinceTime(const std::string& text) {
  int y, mo, d, h = 0, mi = 0;
  char sep, tail;
  // tail exists to catch text behind the minutes: it would make n 7, which is refused.
  // "2024-05-01" gives 3 and leaves h and mi at 0; "2024-05-01x" gives 4 and is refused.
  int n = sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d%c", &y, &mo, &d, &sep, &h, &mi, &tail);
  if (!(n == 3 || (n == 6 && (sep == ' ' || sep == 'T'))) || mo < 1 || mo > 12 || d < 1 || d > 31 ||
      h > 23 || mi > 59 || h < 0 || mi < 0)
    return std::nullopt;
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_isdst = -1;
  time_t when = mktime(&t);
  // mktime turns a day the month lacks into one of the next month: 2024-02-30 comes back as day 1,
  // differs from d and is refused.
  if (when == -1 || t.tm_mday != d)
    return std::nullopt;
  return when;
}

// The path tells runs apart, so a run that comes in twice, as when an entry is named twice, is
// searched and printed once.
std::vector<KeptRun> RunsToSearch(const std::vector<KeptRun>& runs, int64_t since) {
  std::vector<KeptRun> out;
  std::set<std::string> seen;
  // Histories hold their runs oldest first: taken the other way round, the later of two runs
  // that started in the same second stays first.
  for (auto r = runs.rbegin(); r != runs.rend(); ++r)
    if (r->start >= since && seen.insert(r->path).second)
      out.push_back(*r);
  std::stable_sort(out.begin(), out.end(), [](const KeptRun& a, const KeptRun& b) {
    return std::tie(a.start, a.end) > std::tie(b.start, b.end);
  });
  return out;
}

int GrepCommand(const std::vector<std::string>& words, bool json) {
  // Comes before anything that can fail, because exit code 1 already means that no line matched.
  SetFailureExitCode(kError);
  bool ignoreCase = false, listRuns = false, count = false;
  int64_t since = INT64_MIN;
  std::optional<std::string> pattern;
  std::vector<std::string> entries;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Options count only until the pattern is set, by -e or by the first plain word; from then on
    // words must be entry numbers. A lone "-" is a pattern, and -e or --since as the last word
    // falls through to the error.
    if (!pattern && w == "-i") {
      ignoreCase = true;
    } else if (!pattern && w == "-l") {
      listRuns = true;
    } else if (!pattern && w == "-c") {
      count = true;
    } else if (!pattern && w == "--since" && i + 1 < words.size()) {
      std::optional<int64_t> when = SinceTime(words[++i]);
      if (!when)
        Fail(kError, "--since takes YYYY-MM-DD or \"YYYY-MM-DD HH:MM\"");
      since = *when;
    } else if (!pattern && w == "-e" && i + 1 < words.size()) {
      pattern = words[++i];
    } else if (!pattern && w.size() > 1 && w[0] == '-') {
      Fail(kError, "grep takes -i, -l, -c, --since DATE, --json and -e PATTERN, not '" + w + "'");
    } else if (!pattern) {
      pattern = w;
    } else if (!w.empty() && w.size() <= 5 &&
               w.find_first_not_of("0123456789") == std::string::npos) {
      entries.push_back(w);
    } else {
      Fail(kError, "ENTRY is a data-file entry's number, not '" + w + "'");
    }
  }
  if (!pattern)
    Fail(kError, "grep needs a PATTERN");
  // Compiled once here for its error message alone: the threads in SearchRuns compile again and
  // drop theirs.
  std::string problem;
  { LineMatcher check(*pattern, ignoreCase, problem); }
  if (!problem.empty())
    Fail(kError, "the pattern '" + *pattern + "': " + problem);

  std::vector<KeptRun> all;
  for (const std::string& file : HistoryFiles(entries)) {
    std::vector<KeptRun> runs = RunsOfHistory(file);
    all.insert(all.end(), runs.begin(), runs.end());
  }
  std::vector<KeptRun> runs = RunsToSearch(all, since);
  // Counts and run lists need no line texts, and a run list needs just one hit per run. Given both
  // -l and -c, -l wins here and in the printing below.
  std::vector<Searched> results =
      SearchRuns(runs, *pattern, ignoreCase, count || listRuns, listRuns);

  std::string out = json ? "[" : "";
  bool found = false, unreadable = false;
  size_t objects = 0;
  auto add = [&](const std::string& text) {
    if (json)
      out += (objects++ ? ",\n " : "") + text;
    else
      out += text + "\n";
  };
  for (size_t i = 0; i < runs.size(); ++i) {
    const KeptRun& run = runs[i];
    const Searched& s = results[i];
    // A run kept no longer (the folder trimmed) is no fault; one that cannot be read is.
    if (s.unreadable) {
      if (access(run.path.c_str(), F_OK) == 0) {
        fprintf(stderr, "tvxctl: the kept run %s cannot be read\n", run.path.c_str());
        unreadable = true;
      }
      continue;
    }
    found |= !s.matches.empty();
    if (listRuns) {
      if (!s.matches.empty())
        add(json ? RunJson(run).Close() : RunText(run) + " " + run.path);
    } else if (count) {
      // Runs without a hit are printed too, with count 0, but they do not set found.
      add(json ? RunJson(run).Raw("count", std::to_string(s.matches.size())).Close()
               : RunText(run) + " " + std::to_string(s.matches.size()));
    } else {
      for (const LineMatch& m : s.matches)
        add(json ? RunJson(run).Raw("line", std::to_string(m.line)).Text("text", m.text).Close()
                 : RunText(run) + " " + std::to_string(m.line) + ":" + m.text);
    }
  }
  if (json)
    out += "]\n";
  fwrite(out.data(), 1, out.size(), stdout);
  // An unreadable run outranks a match: the hits are still printed, yet the exit code is 2.
  return unreadable ? kError : found ? kFound : kNoneFound;
}
