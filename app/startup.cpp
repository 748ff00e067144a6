#include "app/startup.h"

#include <thread>

#include "app/fatal.h"
#include "app/settings.h"
#include "app/state.h"
#include "app/support.h"
#include "atpipe/atfile.h"
#include "atpipe/pipeserver.h"
#include "common/console.h"
#include "engine/clockthread.h"
#include "engine/endnotice.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "engine/runrecord.h"
#include "log/log.h"
#include "log/pendingfile.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/runtimedir.h"
#include "platform/sysinfo.h"
#include "queue/datfile.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "ui/mainscreen.h"

namespace {

void Progress(int col, const char* text) {
  ConTextColor(colorScheme.ipl);
  ConGotoXY(col, 2);
  ConPuts(text);
}

// One pending file and how to replay it: mode 1 adds its lines to the target, mode 2 takes them
// out.
struct Replay {
  const char* pending;
  const char* shown;
  const char* note;
  int mode;
  const char* target;
};

// Adds stand before kills, so a line waiting in both files is in the AT file when its removal
// comes.
constexpr Replay kReplays[] = {
    {kPendingLogFile, "PLogW.TVX ", "NOTE: Processing Pending Log Writes...", 1, kLogFileName},
    {kPendingAtAdds, "PATAdd.TVX", "NOTE: Processing Pending AT Adds...", 1, kAtFile},
    {kPendingAtKills, "PATKill.TVX", "NOTE: Processing Pending AT Kills...", 2, kAtFile},
};

// One Tavrix per folder, whatever its runtime folder: a second would run every job again.
void LockWorkFolder() {
  int holder = 0;
  if (LockFolderForLife(".", holder))
    return;
  std::string folder = AbsolutePathOf(".");
  folder.resize(folder.size() - 2);  // "/."
  if (holder < 0) {
    // A folder that can be entered but not read: no lock to hold, the runtime folder's stays.
    LOG(kLogBoth, "NOTE: Can't lock the folder %s!", folder.c_str());
    return;
  }
  ResetLog();  // the log file is the first one's
  if (holder > 0) {
    SetFatalNote("Another Tavrix runs in %s: process %d", folder.c_str(), holder);
  } else {
    SetFatalNote("Another Tavrix runs in %s", folder.c_str());
  }
  FatalExit(kFatalThread, "%s", "DRQueue()");
}

}  // namespace

void StartUp() {
  CritSec lock;
  LockWorkFolder();
  recordedDataTime = FileModTime(kDataFile);
  if (!FileExists(kDataFile))
    FatalExit(kFatalFile, "%s", kDataFile);
  LoadSettings();
  LoadEnvironmentSettings();
  CallSupport(kPaintFrame);
  Progress(3, "System IPL:  ");
  LOG(kLogBoth, "Tavrix/2 v1.20 Online.  OS/2 v%d.%02d", DosQuerySysInfo(QSV_VERSION_MAJOR) / 10,
      DosQuerySysInfo(QSV_VERSION_MINOR));
  if (!pipeEnabled)
    LOG(kLogScreen, "NOTE: Pipe Handler Disabled!");
  Progress(16, "Processing File:  Tavrix.DAT");
  DatFile(kReadDataFile);
  Progress(34, "Tavrix.AT ");
  DatFile(kReadAtFile);
  for (const Replay& r : kReplays) {
    if (!FileExists(r.pending))
      continue;
    Progress(34, r.shown);
    LOG(kLogBoth, "%s", r.note);
    MergePendingFile(r.mode, r.target, r.pending);
  }
  // The termination queue and the pipe live there; never in a folder others can enter.
  if (std::string problem = RuntimeDirProblem(); !problem.empty()) {
    LOG(kLogBoth, "ERROR: Runtime Folder %s", problem.c_str());
    FatalExit(kFatalFile, "%s", problem.c_str());
  }
  // Before anything starts: only the last Tavrix's runs have live notes now.
  RecordUnseenEnds();
  Progress(16, "Starting Threads...          ");
  std::thread(ClockThread).detach();
  std::thread(DRQueue).detach();
  std::thread(EndNoticeThread).detach();
  if (pipeEnabled)
    std::thread(PipeServer).detach();
  // "@reboot" entries: once a run, with the monitor already there to see them end.
  StartBatch atStart;
  for (QueueEntry* e : scheduler.queueList())
    if (RunsAtStart(*e))
      atStart.Add(e->macro() ? kRunMacroCheck : kRunProgram, e);
  atStart.Run();
  DosSleep(500);
  ShowSection(HelpBars);
}
