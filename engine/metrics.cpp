#include "engine/metrics.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "engine/entrykey.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "queue/queue.h"
#include "ui/mainscreen.h"

namespace {

struct RunStats {
  // Seconds since the epoch, to the millisecond: most jobs take less than a second.
  double lastStart = 0;  // 0: never started
  double lastEnd = 0;    // 0: never ended
  double lastDuration = 0;
  int32_t lastRc = -1;
  uint64_t runs = 0;
  uint64_t failures = 0;
};

// Under the process lock.
std::string metricsFile;
std::map<EntryKey, RunStats>& stats = *new std::map<EntryKey, RunStats>;

// The writer's hand-over: a change asks for a rewrite; changes that come while one is made are
// told by the next, so a burst of ends costs one text, not one each.
std::mutex writerMutex;
std::condition_variable& writerWake = *new std::condition_variable;
std::condition_variable& writerDone = *new std::condition_variable;
bool changed = false;
bool writerStarted = false;
bool writing = false;

// Ended AT jobs told at most; the ones that ended first go.
constexpr size_t kAtJobsTold = 100;

void ForgetOldAtJobs() {
  std::vector<std::pair<double, EntryKey>> ends;
  for (const auto& [key, s] : stats)
    if (key.at)
      ends.emplace_back(s.lastEnd, key);
  if (ends.size() <= kAtJobsTold)
    return;
  std::sort(ends.begin(), ends.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  for (size_t i = 0; i + kAtJobsTold < ends.size(); ++i)
    stats.erase(ends[i].second);
}

// A label value as the format has it: backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void Family(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// To the millisecond, without the zeros a whole second would have.
std::string SecondsText(double seconds) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.3f", seconds);
  std::string text = buf;
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.')
    text.pop_back();
  return text;
}

void SampleText(std::string& out,
                const char* name,
                const std::string& labels,
                const std::string& value) {
  out += name;
  out += labels;
  out += ' ';
  out += value;
  out += '\n';
}

void Sample(std::string& out, const char* name, const std::string& labels, long long value) {
  SampleText(out, name, labels, std::to_string(value));
}

struct Row {
  std::string labels;
  bool running;
  const RunStats* stats;  // none: never started
};

// One family of samples per entry; an entry whose value is none has no sample in it.
template <typename ValueOf>
void EntryFamily(std::string& out,
                 const std::vector<Row>& rows,
                 const char* name,
                 const char* type,
                 const char* help,
                 ValueOf valueOf) {
  Family(out, name, type, help);
  for (const Row& r : rows)
    if (std::optional<std::string> value = valueOf(r))
      SampleText(out, name, r.labels, *value);
}

std::string Labels(const EntryKey& key) {
  return std::string("{list=\"") + (key.at ? "at" : "queue") + "\",entry=\"" +
         std::to_string(key.number) + "\",program=\"" + LabelValue(key.program) + "\"}";
}

// False with why set when the text could not be put in place.
bool WriteText(const std::string& target, const std::string& text, std::string& why) {
  std::string name = target.substr(target.find_last_of('/') + 1);
  // Not ending in the target's extension: a collector reading the folder passes it over.
  std::string work = WorkFileFor(target, "." + name + ".work");
  // Made new, never opened through a name that someone else may have put in a shared folder;
  // only a plain file of ours (left by a crash) is taken out of the way first.
  SharedFile file;
  if (!file.Open(work, OpenMode::CreateNew) &&
      !(RemoveOwnLeftover(work) && file.Open(work, OpenMode::CreateNew))) {
    if (FileExists(work) || LinkTarget(work) != work)
      why = "  '" + work + "' is in the way, left alone";
    return false;
  }
  bool ok = file.Write(text.data(), text.size()) && file.Flush();
  file.Close();
  if (ok && FileReplace(work, target))
    return true;
  FileDelete(work);
  return false;
}

void Writer() {
  bool failed = false;
  std::unique_lock<std::mutex> lock(writerMutex);
  for (;;) {
    writerWake.wait(lock, [] { return changed; });
    changed = false;
    writing = true;
    lock.unlock();
    std::string text, target;
    {
      CritSec critical;
      target = metricsFile;
      if (!target.empty())
        text = MetricsText();
    }
    std::string why;
    bool ok = target.empty() || WriteText(target, text, why);
    // Once a spell of failures, not at every end.
    if (!ok && !failed)
      LOG(kLogBoth, "ERROR: Metrics File %s not Written!%s", target.c_str(), why.c_str());
    failed = !ok;
    lock.lock();
    writing = false;
    writerDone.notify_all();
  }
}

}  // namespace

void SetMetricsFile(const std::string& path) {
  CritSec lock;
  metricsFile = path;
}

double NowSeconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(DosGetTime().time_since_epoch()).count() / 1000.0;
}

void NoteRunStarted(const QueueEntry& entry) {
  if (metricsFile.empty())
    return;
  stats[KeyOf(entry)].lastStart = NowSeconds();
}

void NoteRunEnded(const QueueEntry& entry, uint16_t rc) {
  if (metricsFile.empty())
    return;
  double when = NowSeconds();
  RunStats& s = stats[KeyOf(entry)];
  s.lastEnd = when;
  s.lastDuration = s.lastStart > 0 && when >= s.lastStart ? when - s.lastStart : 0;
  s.lastRc = rc;
  ++s.runs;
  // Without /NU:n the expected code is 0.
  if (rc != entry.expectedRc)
    ++s.failures;
  if (entry.atTime())
    ForgetOldAtJobs();
}

std::string MetricsText() {
  CritSec lock;
  std::vector<Row> rows;
  std::set<EntryKey> listed;
  for (const EntryList* list : {&queueList, &atList}) {
    for (const QueueEntry* e = list->head; e; e = e->next) {
      auto it = stats.find(KeyOf(*e));
      listed.insert(KeyOf(*e));
      rows.push_back(
          Row{Labels(KeyOf(*e)), e->state == Running, it == stats.end() ? nullptr : &it->second});
    }
  }
  // An AT job leaves the list soon after its end; what it did stays told.
  for (const auto& [key, s] : stats)
    if (key.at && !listed.count(key))
      rows.push_back(Row{Labels(key), false, &s});
  auto running = [](const EntryList& l) {
    return l.runningCount[0] + l.runningCount[1] + l.runningCount[2];
  };
  std::string out;
  Family(out, "tavrix_paused", "gauge", "Whether the clock is paused (1): nothing starts then.");
  Sample(out, "tavrix_paused", "", paused == 1 ? 1 : 0);
  Family(out, "tavrix_sessions_running", "gauge", "Sessions running now, macro checks included.");
  Sample(out, "tavrix_sessions_running", "{list=\"queue\"}", running(queueList));
  Sample(out, "tavrix_sessions_running", "{list=\"at\"}", running(atList));
  Family(out, "tavrix_entries", "gauge", "Entries in the schedule and AT jobs not yet ended.");
  Sample(out, "tavrix_entries", "{list=\"queue\"}", queueList.count);
  Sample(out, "tavrix_entries", "{list=\"at\"}", atList.count);

  auto count = [](long long n) { return std::optional<std::string>(std::to_string(n)); };
  auto seconds = [](double t) { return std::optional<std::string>(SecondsText(t)); };
  auto ran = [](const Row& r) { return r.stats && r.stats->runs > 0; };
  EntryFamily(out, rows, "tavrix_entry_running", "gauge", "Whether the entry's program runs now.",
              [&](const Row& r) { return count(r.running); });
  EntryFamily(out, rows, "tavrix_entry_runs_total", "counter",
              "Runs of the entry ended since Tavrix started.",
              [&](const Row& r) { return count(r.stats ? r.stats->runs : 0); });
  EntryFamily(out, rows, "tavrix_entry_failures_total", "counter",
              "Runs of the entry since Tavrix started whose return code was not the expected one.",
              [&](const Row& r) { return count(r.stats ? r.stats->failures : 0); });
  // An entry that has not started or ended since Tavrix started has no last run to tell.
  std::optional<std::string> none;
  EntryFamily(out, rows, "tavrix_entry_last_start_timestamp_seconds", "gauge",
              "When the entry's latest run started, in seconds since the epoch.",
              [&](const Row& r) {
                return r.stats && r.stats->lastStart > 0 ? seconds(r.stats->lastStart) : none;
              });
  EntryFamily(out, rows, "tavrix_entry_last_end_timestamp_seconds", "gauge",
              "When the entry's latest ended run ended, in seconds since the epoch.",
              [&](const Row& r) { return ran(r) ? seconds(r.stats->lastEnd) : none; });
  EntryFamily(out, rows, "tavrix_entry_last_duration_seconds", "gauge",
              "How long the entry's latest ended run took.",
              [&](const Row& r) { return ran(r) ? seconds(r.stats->lastDuration) : none; });
  EntryFamily(out, rows, "tavrix_entry_last_return_code", "gauge",
              "The return code of the entry's latest ended run.",
              [&](const Row& r) { return ran(r) ? count(r.stats->lastRc) : none; });
  return out;
}

void RefreshMetrics() {
  CritSec lock;
  if (metricsFile.empty())
    return;
  std::lock_guard<std::mutex> guard(writerMutex);
  if (!writerStarted) {
    try {
      std::thread(Writer).detach();
      writerStarted = true;
    } catch (const std::system_error&) {
      return;  // tried again at the next change
    }
  }
  changed = true;
  writerWake.notify_one();
}

void ResetMetrics() {
  CritSec lock;
  stats.clear();
}

void WaitMetricsWritten() {
  std::unique_lock<std::mutex> lock(writerMutex);
  writerDone.wait(lock, [] { return !changed && !writing; });
}
