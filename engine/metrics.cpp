#include "engine/metrics.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "atpipe/attime.h"
#include "common/version.h"
#include "engine/entrykey.h"
#include "engine/notices.h"
#include "engine/runevent.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/mutex.h"
#include "platform/utf8.h"
#include "queue/due.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"

namespace {

struct RunStats {
  // Seconds since the epoch, to the millisecond: most jobs take less than a second.
  double lastStart = 0;  // 0: never started
  double lastEnd = 0;    // 0: never ended
  double lastDuration = 0;
  double lastSuccess = 0;  // 0: never ended with the expected code
  int32_t lastRc = -1;
  uint64_t runs = 0;
  uint64_t failures = 0;
  uint64_t failedStarts = 0;
  uint64_t skipped = 0;
  // What an AT job was, told after it left the list.
  std::string program;
  uint16_t number = 0;
  std::string schedule;
  bool failedLast = false;
};

std::string metricsFile TVX_GUARDED_BY(processLock);
std::map<EntryKey, RunStats>& stats TVX_GUARDED_BY(processLock) = *new std::map<EntryKey, RunStats>;
double startTime TVX_GUARDED_BY(processLock) = 0;

// The writer's hand-over: a change asks for a rewrite; changes that come while one is made are
// told by the next, so a burst of ends costs one text, not one each.
Mutex writerMutex TVX_ACQUIRED_AFTER(processLock);
std::condition_variable& writerWake = *new std::condition_variable;
std::condition_variable& writerDone = *new std::condition_variable;
bool changed TVX_GUARDED_BY(writerMutex) = false;
bool writerStarted TVX_GUARDED_BY(writerMutex) = false;
bool writing TVX_GUARDED_BY(writerMutex) = false;
// Held while the file is written; once the last text is written nothing follows it.
Mutex fileMutex TVX_ACQUIRED_AFTER(processLock);
bool lastWritten TVX_GUARDED_BY(fileMutex) = false;

// Ended AT jobs told at most; the ones that ended first go.
constexpr size_t kAtJobsTold = 100;

void ForgetOldAtJobs() TVX_REQUIRES(processLock) {
  std::vector<std::pair<double, EntryKey>> ends;
  for (const auto& [key, s] : stats)
    if (key.at)
      ends.emplace_back(std::max(s.lastEnd, s.lastStart), key);
  if (ends.size() <= kAtJobsTold)
    return;
  std::sort(ends.begin(), ends.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  for (size_t i = 0; i + kAtJobsTold < ends.size(); ++i)
    stats.erase(ends[i].second);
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

// "0 8 * * 1-5" or "@reboot" of a data-file line; an AT job's time.
std::string ScheduleOf(const QueueEntry& e) {
  std::string schedule;
  if (std::optional<std::string_view> at = e.atTime()) {
    schedule = *at;
    std::replace(schedule.begin(), schedule.end(), '\xFA', ' ');
    return schedule;
  }
  size_t pos = 0;
  for (int field = 0; field < 5; ++field) {
    size_t from = e.lineText.find_first_not_of(" \t", pos);
    if (from == std::string::npos)
      break;
    pos = e.lineText.find_first_of(" \t", from);
    if (pos == std::string::npos)
      pos = e.lineText.size();
    if (!schedule.empty())
      schedule += ' ';
    schedule += e.lineText.substr(from, pos - from);
    if (field == 0 && e.lineText[from] == '@')
      break;
  }
  return schedule;
}

const char* StateLabel(uint8_t state) {
  switch (state) {
    case Ready:
      return "ready";
    case Running:
      return "running";
    case Failed:
      return "failed";
    case Skipped:
      return "skipped";
    case Ended:
      return "ended";
    case MacroCHK:
      return "macro_check";
    case Held:
      return "held";
  }
  return "ready";
}
constexpr uint8_t kStates[] = {Ready, Running, Failed, Skipped, Ended, MacroCHK, Held};

// When the entry is next due after this minute, in seconds since the epoch.
std::optional<double> NextDue(const QueueEntry& e) {
  if (std::optional<std::string_view> at = e.atTime()) {
    if (e.state != Ready)
      return std::nullopt;
    std::optional<DateTime> when = AtRunMinute(std::string(*at));
    if (!when)
      return std::nullopt;  // a minute that never comes
    return static_cast<double>(EpochSecondsOf(*when));
  }
  std::optional<DateTime> next =
      NextDueMinute(e, ToDateTime(DosGetTime() + std::chrono::minutes(1)));
  if (!next)
    return std::nullopt;
  return static_cast<double>(EpochSecondsOf(*next));
}

struct Row {
  EntryKey key;
  std::string labels;  // id, list, program
  std::string info;    // and entry, schedule
  uint8_t state;
  bool running;
  std::optional<int> expectedRc;
  std::optional<double> nextDue;
  std::optional<RunStats> stats;  // none: nothing happened to it yet
};

// What the text tells, taken under the process lock; the text is made from it off the lock.
struct Snapshot {
  bool final = false;
  std::vector<Row> rows;
  bool paused = false;
  double started = 0;
  long long runningQueue = 0, runningAt = 0, entriesQueue = 0, atWaiting = 0;
  uint64_t noticeFailures = 0;
  double written = 0;
};

std::string Labels(const EntryKey& key, const std::string& program) {
  return std::string("{id=\"") + LabelValue(key.id) + "\",list=\"" + (key.at ? "at" : "queue") +
         "\",program=\"" + LabelValue(program) + "\"";
}

Row RowOf(const QueueEntry& e, bool final) TVX_REQUIRES(processLock) {
  EntryKey key = KeyOf(e);
  auto it = stats.find(key);
  Row r;
  r.key = key;
  r.labels = Labels(key, e.program);
  r.info = r.labels + ",entry=\"" + std::to_string(e.queueNo) + "\",schedule=\"" +
           LabelValue(ScheduleOf(e)) + "\"}";
  r.labels += '}';
  r.state = final && (e.state == Running || e.state == MacroCHK) ? uint8_t{Ready} : e.state;
  r.running = !final && e.state == Running;
  r.expectedRc = e.expectedRc;
  r.nextDue = NextDue(e);
  if (it != stats.end())
    r.stats = it->second;
  return r;
}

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

Snapshot Take(bool final) TVX_REQUIRES(processLock) {
  const EntryList& queueList = scheduler.queueList();
  const EntryList& atList = scheduler.atList();
  Snapshot snap;
  snap.final = final;
  std::vector<Row>& rows = snap.rows;
  std::set<EntryKey> listed;
  for (const EntryList* list : {&queueList, &atList})
    for (const QueueEntry* e : *list)
      if (listed.insert(KeyOf(*e)).second)  // equal AT lines share their id
        rows.push_back(RowOf(*e, final));
  // An AT job leaves the list soon after its end; what it did stays told.
  for (const auto& [key, s] : stats) {
    if (!key.at || listed.count(key))
      continue;
    Row r{key,          Labels(key, s.program),
          "",           s.failedLast ? uint8_t{Failed} : uint8_t{Ended},
          false,        std::nullopt,
          std::nullopt, s};
    r.info = r.labels + ",entry=\"" + std::to_string(s.number) + "\",schedule=\"" +
             LabelValue(s.schedule) + "\"}";
    r.labels += '}';
    rows.push_back(std::move(r));
  }
  auto running = [final](const EntryList& l) {
    return final ? 0 : l.runningCount[0] + l.runningCount[1] + l.runningCount[2];
  };
  snap.runningQueue = running(queueList);
  snap.runningAt = running(atList);
  snap.entriesQueue = queueList.count;
  // AT jobs that wait for their time: an ended or failed one waits no more.
  for (const QueueEntry* e : atList)
    snap.atWaiting += e->state != Ended && e->state != Failed;
  snap.paused = scheduler.paused();
  snap.started = startTime;
  snap.noticeFailures = NoticeFailures();
  snap.written = EpochSecondsToTheMillisecond();
  return snap;
}

std::string Format(const Snapshot& snap) {
  const std::vector<Row>& rows = snap.rows;
  bool final = snap.final;
  std::string out;
  out.reserve(rows.size() * 1400);
  Family(out, "tavrix_up", "gauge", "Whether Tavrix runs (1); 0 once it has ended in order.");
  Sample(out, "tavrix_up", "", final ? 0 : 1);
  Family(out, "tavrix_start_time_seconds", "gauge",
         "When Tavrix started, in seconds since the epoch.");
  SampleText(out, "tavrix_start_time_seconds", "", SecondsText(snap.started));
  Family(out, "tavrix_metrics_written_timestamp_seconds", "gauge",
         "When Tavrix wrote this file, in seconds since the epoch.");
  SampleText(out, "tavrix_metrics_written_timestamp_seconds", "", SecondsText(snap.written));
  Family(out, "tavrix_build_info", "gauge", "Tavrix's build, in its labels; always 1.");
  Sample(out, "tavrix_build_info", "{version=\"" + LabelValue(kTavrixVersion) + "\"}", 1);
  Family(out, "tavrix_paused", "gauge", "Whether the clock is paused (1): nothing starts then.");
  Sample(out, "tavrix_paused", "", snap.paused ? 1 : 0);
  Family(out, "tavrix_sessions_running", "gauge", "Sessions running now, macro checks included.");
  Sample(out, "tavrix_sessions_running", "{list=\"queue\"}", snap.runningQueue);
  Sample(out, "tavrix_sessions_running", "{list=\"at\"}", snap.runningAt);
  Family(out, "tavrix_entries", "gauge", "Entries in the schedule and AT jobs still to run.");
  Sample(out, "tavrix_entries", "{list=\"queue\"}", snap.entriesQueue);
  Sample(out, "tavrix_entries", "{list=\"at\"}", snap.atWaiting);
  Family(out, "tavrix_notice_failures_total", "counter",
         "Notice commands since Tavrix started that could not start or did not end with 0.");
  Sample(out, "tavrix_notice_failures_total", "", static_cast<long long>(snap.noticeFailures));

  Family(out, "tavrix_entry_info", "gauge",
         "An entry's changing attributes, in its labels (its number, its schedule); always 1.");
  for (const Row& r : rows)
    SampleText(out, "tavrix_entry_info", r.info, "1");
  Family(out, "tavrix_entry_state", "gauge", "The entry's state: 1 for the state it is in.");
  for (const Row& r : rows) {
    std::string labels = r.labels;
    labels.pop_back();
    for (uint8_t state : kStates)
      Sample(out, "tavrix_entry_state", labels + ",state=\"" + StateLabel(state) + "\"}",
             state == r.state);
  }

  // Each number in its own type: the counters are unsigned.
  auto count = [](auto n) { return std::optional<std::string>(std::to_string(n)); };
  auto seconds = [](double t) { return std::optional<std::string>(SecondsText(t)); };
  auto ran = [](const Row& r) { return r.stats && r.stats->runs > 0; };
  auto counter = [&](uint64_t RunStats::*field) {
    return [&count, field](const Row& r) { return count(r.stats ? (*r.stats).*field : 0); };
  };
  std::optional<std::string> none;
  // A moment of the entry's runs; none while it has not come (0).
  auto moment = [&](double RunStats::*field) {
    return [&seconds, &none, field](const Row& r) {
      return r.stats && (*r.stats).*field > 0 ? seconds((*r.stats).*field) : none;
    };
  };
  EntryFamily(out, rows, "tavrix_entry_running", "gauge", "Whether the entry's program runs now.",
              [&](const Row& r) { return count(r.running); });
  EntryFamily(out, rows, "tavrix_entry_expected_return_code", "gauge",
              "The return code the entry's runs are expected to end with (/NU:n; 0 without).",
              [&](const Row& r) { return r.expectedRc ? count(*r.expectedRc) : none; });
  EntryFamily(out, rows, "tavrix_entry_next_due_timestamp_seconds", "gauge",
              "When the entry is next due, in seconds since the epoch.",
              [&](const Row& r) { return r.nextDue ? seconds(*r.nextDue) : none; });
  EntryFamily(out, rows, "tavrix_entry_runs_total", "counter",
              "Runs of the entry ended since Tavrix started.", counter(&RunStats::runs));
  EntryFamily(out, rows, "tavrix_entry_failures_total", "counter",
              "Runs of the entry since Tavrix started that ended with another than the expected "
              "return code or could not start.",
              counter(&RunStats::failures));
  EntryFamily(out, rows, "tavrix_entry_failed_starts_total", "counter",
              "Starts of the entry since Tavrix started that failed (a missing program, no "
              "session, a drive or folder that cannot be reached).",
              counter(&RunStats::failedStarts));
  EntryFamily(out, rows, "tavrix_entry_skipped_runs_total", "counter",
              "Due starts of the entry missed since Tavrix started because it still ran.",
              counter(&RunStats::skipped));
  // An entry that has not started or ended since Tavrix started has no last run to tell.
  EntryFamily(out, rows, "tavrix_entry_last_start_timestamp_seconds", "gauge",
              "When the entry's latest run started, in seconds since the epoch.",
              moment(&RunStats::lastStart));
  EntryFamily(out, rows, "tavrix_entry_last_end_timestamp_seconds", "gauge",
              "When the entry's latest ended run ended, in seconds since the epoch.",
              [&](const Row& r) { return ran(r) ? seconds(r.stats->lastEnd) : none; });
  EntryFamily(out, rows, "tavrix_entry_last_success_timestamp_seconds", "gauge",
              "When the entry's latest run with the expected return code ended, in seconds since "
              "the epoch.",
              moment(&RunStats::lastSuccess));
  EntryFamily(out, rows, "tavrix_entry_last_duration_seconds", "gauge",
              "How long the entry's latest ended run took.",
              [&](const Row& r) { return ran(r) ? seconds(r.stats->lastDuration) : none; });
  EntryFamily(out, rows, "tavrix_entry_last_return_code", "gauge",
              "The return code of the entry's latest ended run.",
              [&](const Row& r) { return ran(r) ? count(r.stats->lastRc) : none; });
  return out;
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
  ok = file.Close() && ok;
  if (ok && FileReplace(work, target))
    return true;
  FileDelete(work);
  return false;
}

void Writer() {
  bool failed = false;
  MutexLock lock(writerMutex);
  for (;;) {
    while (!changed)
      lock.Wait(writerWake);
    changed = false;
    writing = true;
    lock.Unlock();
    std::string text, target;
    Snapshot snap;
    {
      CritSec critical;
      target = metricsFile;
      if (!target.empty())
        snap = Take(false);
    }
    if (!target.empty())
      text = Format(snap);
    bool ok = true;
    std::string why;
    {
      MutexLock file(fileMutex);
      if (!target.empty() && !lastWritten)
        ok = WriteText(target, text, why);
    }
    // Once a spell of failures, not at every end.
    if (!ok && !failed)
      LOG(kLogBoth, "ERROR: Metrics File %s not Written!%s", target.c_str(), why.c_str());
    failed = !ok;
    lock.Lock();
    writing = false;
    writerDone.notify_all();
  }
}

void NoteEnd(RunStats& s, const RunEvent& event) {
  s.lastEnd = event.when;
  s.lastDuration = s.lastStart > 0 && event.when >= s.lastStart ? event.when - s.lastStart : 0;
  s.lastRc = event.rc;
  ++s.runs;
  // Without /NU:n the expected code is 0.
  if (event.rc != event.entry->expectedRc) {
    ++s.failures;
  } else {
    s.lastSuccess = event.when;
  }
}

}  // namespace

std::string LabelValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      char32_t cp;
      size_t n = DecodeUtf8(value, i, cp);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(value, i, n);
        i += n - 1;
      }
    }
  }
  return out;
}

void SetMetricsFile(const std::string& path) {
  {
    CritSec lock;
    metricsFile = path;
    if (startTime == 0)
      startTime = EpochSecondsToTheMillisecond();
  }
  RefreshMetrics();
}

void NoteRunEvent(const RunEvent& event) {
  CritSec lock;  // a level more of the caller's hold, so that the analysis sees it over the stats
  if (metricsFile.empty())
    return;
  // A macro check is not a run; a deleted entry has nothing left to tell.
  if (event.entry && event.mode == kRunProgram) {
    RunStats& s = stats[event.key];
    s.program = event.entry->program;
    s.number = event.entry->queueNo;
    s.schedule = ScheduleOf(*event.entry);
    switch (event.kind) {
      case RunEventKind::kStarted:
        s.lastStart = event.when;
        s.failedLast = false;
        break;
      case RunEventKind::kEnded:
        NoteEnd(s, event);
        break;
      case RunEventKind::kFailedStart:
        ++s.failures;
        ++s.failedStarts;
        s.failedLast = true;
        break;
      case RunEventKind::kStillRunning:
        ++s.skipped;
        break;
      default:
        break;
    }
    if (event.at)
      ForgetOldAtJobs();
  }
  RefreshMetrics();
}

std::string MetricsText() {
  CritSec lock;
  return Format(Take(false));
}

void WriteLastMetrics() {
  CritSec lock;
  if (metricsFile.empty())
    return;
  std::string text = Format(Take(true));
  std::string why;
  bool ok = true;
  {
    MutexLock file(fileMutex);
    if (!lastWritten)
      ok = WriteText(metricsFile, text, why);
    lastWritten = true;
  }
  if (!ok)
    LOG(kLogBoth, "ERROR: Metrics File %s not Written!%s", metricsFile.c_str(), why.c_str());
}

void RefreshMetrics() {
  CritSec lock;
  if (metricsFile.empty())
    return;
  MutexLock guard(writerMutex);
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
  MutexLock file(fileMutex);
  lastWritten = false;
}

void WaitMetricsWritten() {
  MutexLock lock(writerMutex);
  while (changed || writing)
    lock.Wait(writerDone);
}
