#include "engine/launcher.h"

#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "atpipe/atfile.h"
#include "engine/latestarts.h"
#include "engine/livesessions.h"
#include "engine/runevent.h"
#include "engine/shuttingdown.h"
#include "engine/tellrunevent.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/paths.h"
#include "platform/sessions.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/waitingstarts.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"

namespace {

constexpr size_t kTitleRoom = 51;

// COMSPEC, or the system shell when it is not set.
std::string CommandProcessor() {
  const char* comspec = std::getenv("COMSPEC");
  // A COMSPEC that is set but empty counts as not set.
  return comspec && *comspec ? comspec : "/bin/sh";
}

// program and detail: what the log line names after the entry (the program as started, and the
// folder or drive concerned).
void Fail(QueueEntry* entry,
          RunMode mode,
          StartFailure why,
          long result,
          const std::string& program,
          const std::string& detail) TVX_REQUIRES(processLock) {
  MarkFailed(*entry);
  // A one-shot entry that could not start never will: its line goes, as a started one's does.
  if (entry->atTime())
    AR_ATLine(kAtRemoveLine, entry->lineText);
  RunEvent event = RunEventOf(RunEventKind::kFailedStart, mode, *entry);
  event.start = event.end;
  event.why = why;
  event.startResult = result;
  event.failedProgram = program;
  event.failedDetail = detail;
  TellRunEvent(event);
}

StartFailure FailureOf(long result) {
  if (result == ERROR_FILE_NOT_FOUND)
    return StartFailure::kNotFound;
  if (result == ERROR_SMG_NO_SESSIONS)
    return StartFailure::kNoSession;
  return StartFailure::kOther;
}

}  // namespace

STARTDATA StartDataFor(RunMode mode, const QueueEntry& e) {
  STARTDATA sd;
  std::string title = "Tavrix/2: ";
  if (mode == kRunProgram) {
    title += e.program;
    if (e.useShell == 1) {
      sd.PgmName = CommandProcessor();
      sd.PgmInputs.append(" /c ").append(e.program).append(" ").append(e.options());
      sd.viaCommandProcessor = true;
    } else {
      sd.PgmName = e.program;
      sd.PgmInputs = e.options();
    }
  } else {
    title += "Marco Checking!";
    sd.PgmName = CommandProcessor();
    sd.PgmInputs.append(" /c ").append(e.macro().value_or(""));
    sd.viaCommandProcessor = true;
  }
  sd.PgmTitle = title.substr(0, kTitleRoom);
  // A minimised start, and every macro check, stays in the background.
  sd.FgBg =
      e.fgBg == 1 && e.minimized != 1 && mode != kRunMacroCheck ? SSF_FGBG_FORE : SSF_FGBG_BACK;
  return sd;
}

namespace {

int pipeSessions TVX_GUARDED_BY(processLock) = 0;         // started on a pipe since the last note
int64_t pipeNoteMinute TVX_GUARDED_BY(processLock) = -1;  // when the last note was made

}  // namespace

void StopEntrySession(const QueueEntry& entry) {
  if (DosStopSession(STOP_SESSION_SPECIFIED, entry.sessionId) != 0) {
    LOG(kLogBoth, "ERROR: DosStopSession() Failed!");
    return;
  }
  bool macroCheck = false;
  if (!MarkLiveSessionStopped(entry.sessionId, macroCheck))
    return;
  RunEvent event =
      RunEventOf(RunEventKind::kStopped, macroCheck ? kRunMacroCheck : kRunProgram, entry);
  event.sessionId = entry.sessionId;
  TellRunEvent(event);
}

void NotePipeSessions() {
  int64_t minute = DosGetEpochSeconds() / 60;
  // The count is kept when the minute has already had its note. Of three pipe sessions started in
  // one minute, the first is noted at once as 1; the other two wait for a call in a later minute
  // and are noted as 2.
  if (pipeSessions == 0 || minute == pipeNoteMinute)
    return;
  LOG(kLogBoth, "NOTE: No Terminal Left!  %d Session(s) Run on a Pipe", pipeSessions);
  pipeSessions = 0;
  pipeNoteMinute = minute;
}

namespace {

// No session starts without the reader of its output.
void StartJobs(std::vector<StartJob>& jobs) {
  if (jobs.empty())
    return;
  // Without the reader each job is given an error result, so Finish treats it like any other
  // failed start.
  if (StartSessionReader()) {
    DosStartSessions(jobs);
    return;
  }
  for (StartJob& job : jobs)
    job.result = SessionStart{ERROR_SMG_NO_SESSIONS, 0, 0};
}

// What a start will do, decided before the kernel's part. What it runs and for which entry are
// the batch step's.
struct StartPlan {
  enum Step { kRefused, kSkipped, kFailedBefore, kStart, kNote } step = kRefused;
  StartFailure why = StartFailure::kNone;
  std::string detail;          // kFailedBefore: the folder or drive concerned
  size_t job = 0;              // its place among the batch's jobs
  std::function<void()> note;  // a batch's note, in its place among the starts
};

StartPlan Plan(RunMode mode, QueueEntry* entry, std::vector<StartJob>& jobs)
    TVX_REQUIRES(processLock) {
  StartPlan plan;
  if (ShuttingDown())
    return plan;
  // A stopped copy that has not ended yet counts as running.
  if (entry->state == Running || entry->state == MacroCHK || entry->state == Held ||
      HasLiveSession(*entry) || WaitsToStart(*entry))
    return plan;
  if (entry->skip == 1) {
    plan.step = StartPlan::kSkipped;
    return plan;
  }
  if (mode == kRunMacroCheck && !entry->macro())
    return plan;
  int savedDrive = DosQueryCurrentDisk();
  std::string savedDir = DosQueryCurrentDir();
  plan.step = StartPlan::kFailedBefore;
  if (entry->drive != -1 && entry->drive != savedDrive) {
    DosSetDefaultDisk(entry->drive);
    if (DosQueryCurrentDisk() == savedDrive) {
      plan.why = StartFailure::kDrive;
      plan.detail = "C: is the only drive";
      return plan;
    }
  }
  if (!entry->path().empty() && DosSetCurrentDir(ToHostPath(std::string(entry->path()))) != 0) {
    DosSetDefaultDisk(savedDrive);
    plan.why = StartFailure::kDirectory;
    plan.detail = "'" + ToHostPath(std::string(entry->path())) + "' is no folder";
    return plan;
  }
  jobs.push_back(StartJob{StartDataFor(mode, *entry), DosQueryCurrentDir(), {}});
  DosSetDefaultDisk(savedDrive);
  DosSetCurrentDir(savedDir);
  plan.step = StartPlan::kStart;
  plan.job = jobs.size() - 1;
  return plan;
}

// Takes over the started session's output; false (the start undone) when it cannot be read.
bool AdoptOutput(RunMode mode,
                 QueueEntry* entry,
                 SessionStart& started,
                 int64_t now,
                 RunHandle& run) {
  bool hadOutput = started.output >= 0;
  run =
      AdoptSessionOutput(started.output, started.hold, started.outputIsTerminal,
                         {OutputFolderOf(mode, *entry), now, static_cast<int>(started.processId)});
  started.output = started.hold = -1;
  if (!hadOutput || run != 0)
    return true;
  // Its output could not be read: the start is undone, its end is nobody's.
  DosStopSession(STOP_SESSION_SPECIFIED, started.sessionId);
  started.rc = ERROR_SMG_NO_SESSIONS;
  return false;
}

// What the start changes, then its event, in the order a start one by one has it.
int Finish(RunMode mode, QueueEntry* entry, StartPlan& plan, std::vector<StartJob>& jobs)
    TVX_REQUIRES(processLock) {
  // Nothing is told of a start that waits for a terminal until it is made.
  if (plan.step == StartPlan::kStart && jobs[plan.job].result.waitForTerminal && !ShuttingDown()) {
    StartLate(mode, entry);
    return 1;
  }
  switch (plan.step) {
    case StartPlan::kNote:
      plan.note();
      return 1;
    case StartPlan::kRefused:
      return 1;
    case StartPlan::kSkipped:
      TellRunEvent(RunEventOf(RunEventKind::kSkipped, mode, *entry));
      return 1;
    case StartPlan::kFailedBefore:
      Fail(entry, mode, plan.why, 0, entry->program, plan.detail);
      return 1;
    case StartPlan::kStart:
      break;
  }
  const STARTDATA& sd = jobs[plan.job].data;
  SessionStart& started = jobs[plan.job].result;
  bool isAt = entry->atTime().has_value();
  RunHandle run = 0;
  int64_t now = DosGetEpochSeconds();
  bool ok = started.rc == 0 || started.rc == ERROR_SMG_START_IN_BACKGROUND;
  if (ok)
    ok = AdoptOutput(mode, entry, started, now, run);
  if (!ok) {
    const StartJob& job = jobs[plan.job];
    StartFailure why = FailureOf(started.rc);
    std::string detail = why == StartFailure::kNotFound
                             ? "not in '" + job.directory + "' nor along PATH"
                         : why == StartFailure::kNoSession ? ""
                                                           : "in '" + job.directory + "'";
    Fail(entry, mode, why, static_cast<long>(started.rc), sd.PgmName, detail);
    return 1;
  }
  int16_t counted = mode == kRunProgram ? entry->sessionType : static_cast<int16_t>(OS2);
  RecordLiveSession(started.sessionId,
                    LiveSession{run, mode == kRunMacroCheck, isAt, false, counted});
  if (entry->notJumpable == 1) {
    STATUSDATA status;
    status.SelectInd = SET_SESSION_NON_SELECTABLE;
    status.BondInd = SET_SESSION_UNCHANGED;
    if (DosSetSession(started.sessionId, status) != 0)
      LOG(kLogBoth, "ERROR: DosSetSession()  %s%03d %s: it stays selectable", isAt ? "AT #" : "#",
          entry->queueNo, entry->program.c_str());
  }
  if (isAt)
    AR_ATLine(kAtRemoveLine, entry->lineText);
  MarkStarted(*entry, mode, started.sessionId, started.processId, run, now);
  RunEvent event = RunEventOf(RunEventKind::kStarted, mode, *entry);
  event.sessionId = started.sessionId;
  event.processId = started.processId;
  event.outputRun = run;
  event.foreground = sd.FgBg == SSF_FGBG_FORE;
  TellRunEvent(event);
  if (started.noTerminalLeft) {
    ++pipeSessions;
    NotePipeSessions();
  }
  return 0;
}

}  // namespace

// A batch of one: every start takes the one path.
int RunQueue(RunMode mode, QueueEntry* entry) {
  StartBatch batch;
  batch.Add(mode, entry);
  return batch.Run() == 1 ? 0 : 1;
}

void StartBatch::Add(RunMode mode, QueueEntry* entry) {
  steps_.push_back(Step{mode, entry, {}});
}

void StartBatch::Note(std::function<void()> step) {
  steps_.push_back(Step{kRunProgram, nullptr, std::move(step)});
}

int StartBatch::Run() {
  CritSec lock;
  std::vector<Step> steps;
  steps.swap(steps_);
  std::vector<StartJob> jobs;
  std::vector<StartPlan> plans;
  std::vector<StartJob> first;  // started at once, so the first program waits for no planning
  for (Step& step : steps) {
    if (step.entry) {
      plans.push_back(Plan(step.mode, step.entry, jobs));
      if (first.empty() && jobs.size() == 1) {
        first.push_back(std::move(jobs[0]));
        StartJobs(first);
      }
    } else {
      StartPlan note;
      note.step = StartPlan::kNote;
      note.note = std::move(step.note);
      plans.push_back(std::move(note));
    }
  }
  if (!first.empty()) {
    std::vector<StartJob> rest(std::make_move_iterator(jobs.begin() + 1),
                               std::make_move_iterator(jobs.end()));
    StartJobs(rest);
    jobs.resize(1);
    jobs[0] = std::move(first[0]);
    for (StartJob& job : rest)
      jobs.push_back(std::move(job));
  }
  int started = 0;
  RunEventGroup told;
  for (size_t i = 0; i < plans.size(); ++i)
    started += Finish(steps[i].mode, steps[i].entry, plans[i], jobs) == 0 ? 1 : 0;
  return started;
}
