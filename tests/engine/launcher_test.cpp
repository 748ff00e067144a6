#include "engine/launcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/sessions.h"
#include "platform/termqueue.h"
#include "queue/parser.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"
#include "ui/mainscreen.h"

namespace {

class LauncherTest : public testing::Test {
 protected:
  void SetUp() override {
    CritSec lock;
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    ClearQueue(kClearBothLists);
    unsetenv("COMSPEC");
  }
  void TearDown() override {
    CritSec lock;
    ClearQueue(kClearBothLists);
    ResetLog();
  }
  // An entry of the queue list, parsed from a line.
  QueueEntry* Entry(const std::string& line) TVX_REQUIRES(processLock) {
    std::string text = line;
    uint16_t status;
    QueueEntry* e = Process_Line(text, 1, kScheduleLine, status);
    EXPECT_TRUE(e) << line;
    e->next = scheduler.queueList().head;
    scheduler.queueList().head = e;
    RenumberQueueList();
    return e;
  }
  std::string Log() { return ReadFile("Tavrix.LOG"); }

  InTempDir dir;
  RecordingSessions sessions;
};

// The foreground is asked for only by /FG, and never for a minimised start or a macro check.
TEST_F(LauncherTest, StartDataTable) {
  CritSec lock;
  struct Case {
    const char* line;
    RunMode mode;
    uint16_t fgBg;
  } cases[] = {
      {"* * * * * /PM X.EXE", kRunProgram, SSF_FGBG_BACK},
      {"* * * * * /PM /FULL- /FG X.EXE", kRunProgram, SSF_FGBG_BACK},
      {"* * * * * /OS2 /FG X.EXE", kRunProgram, SSF_FGBG_FORE},
      {"* * * * * /VDM /WIND /FG X.EXE", kRunProgram, SSF_FGBG_FORE},
      {"* * * * * /WIND /FG /M:chk X.EXE", kRunMacroCheck, SSF_FGBG_BACK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(StartDataFor(c.mode, *Entry(c.line)).FgBg, c.fgBg);
  }
}

TEST_F(LauncherTest, ProgramNameAndInputs) {
  CritSec lock;
  setenv("COMSPEC", "/bin/bash", 1);
  STARTDATA shell = StartDataFor(kRunProgram, *Entry("* * * * * C:\\JOBS\\BACKUP.CMD /Q"));
  EXPECT_EQ(shell.PgmName, "/bin/bash");
  EXPECT_EQ(shell.PgmInputs, " /c BACKUP.CMD /Q");
  EXPECT_TRUE(shell.viaCommandProcessor);
  EXPECT_EQ(shell.PgmTitle, "Tavrix/2: BACKUP.CMD");
  unsetenv("COMSPEC");
  STARTDATA direct = StartDataFor(kRunProgram, *Entry("* * * * * X.EXE"));
  EXPECT_EQ(direct.PgmName, "X.EXE");
  EXPECT_EQ(direct.PgmInputs, " ");
  EXPECT_FALSE(direct.viaCommandProcessor);
  STARTDATA macro = StartDataFor(kRunMacroCheck, *Entry("* * * * * /M:Check.sh X.EXE"));
  EXPECT_EQ(macro.PgmName, "/bin/sh");
  EXPECT_EQ(macro.PgmInputs, " /c Check.sh");
  EXPECT_EQ(macro.PgmTitle, "Tavrix/2: Marco Checking!");
  QueueEntry* longName = Entry("* * * * * " + std::string(45, 'n') + ".exe");
  EXPECT_EQ(StartDataFor(kRunProgram, *longName).PgmTitle.size(), 51u);
}

TEST_F(LauncherTest, NormalStart) {
  CritSec lock;
  QueueEntry* e = Entry("* * * * * /NJ X.EXE -v");
  e->SetComment("nightly");
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  EXPECT_EQ(e->state, Running);
  EXPECT_EQ(e->sessionId, 1u);
  EXPECT_EQ(e->processId, 1001u);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 1);
  ASSERT_EQ(sessions.set.size(), 1u);
  EXPECT_EQ(sessions.set[0].second, SET_SESSION_NON_SELECTABLE);
  EXPECT_NE(Log().find("\xFE nightly\r\n"), std::string::npos);
  EXPECT_NE(Log().find("Launching #001 X.EXE -v\r\n"), std::string::npos);
  EXPECT_EQ(RunQueue(kRunProgram, e), 1);  // running: refused silently
  EXPECT_EQ(sessions.starts.size(), 1u);
}

TEST_F(LauncherTest, RefusedAndSkipped) {
  CritSec lock;
  QueueEntry* e = Entry("* * * * * X.EXE");
  for (uint8_t state : std::initializer_list<uint8_t>{Running, MacroCHK, Held}) {
    e->state = state;
    EXPECT_EQ(RunQueue(kRunProgram, e), 1);
  }
  e->state = Skipped;
  e->skip = 1;
  EXPECT_EQ(RunQueue(kRunProgram, e), 1);
  EXPECT_NE(Log().find("NOTE: Queue #001 was Skipped!"), std::string::npos);
  EXPECT_EQ(RunQueue(kRunMacroCheck, Entry("* * * * * Y.EXE")), 1);  // no macro
  EXPECT_TRUE(sessions.starts.empty());
}

TEST_F(LauncherTest, MacroCheckCountsAsOs2) {
  CritSec lock;
  QueueEntry* e = Entry("* * * * * /PM /M:chk X.EXE");
  ASSERT_EQ(RunQueue(kRunMacroCheck, e), 0);
  EXPECT_EQ(e->state, MacroCHK);
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 1);
  EXPECT_EQ(scheduler.queueList().runningCount[PM - 1], 0);
  EXPECT_EQ(Log().find("Launching"), std::string::npos);
}

TEST_F(LauncherTest, Failures) {
  CritSec lock;
  std::filesystem::create_directory("jobs");
  struct Case {
    const char* line;
    uint16_t result;
    const char* message;
    const char* directory;  // where the session would start
    const char* detail;     // the entry and the folder or file, after the message
  } cases[] = {
      {"* * * * * D:\\X.EXE", 0, "ERROR: Can't Change to Drive D:", nullptr,
       " X.EXE: C: is the only drive"},
      {"* * * * * C:\\NO\\SUCH\\DIR\\X.EXE", 0, "ERROR: Can't Change To Directory", nullptr,
       " X.EXE: '/NO/SUCH/DIR' is no folder"},
      {"* * * * * jobs\\X.EXE", 2, "ERROR: DSS - File Not Found!", "jobs",
       " X.EXE: not in 'jobs' nor along PATH"},
      {"* * * * * X.EXE", 370, "ERROR: DSS - No Session Available!", "", " X.EXE"},
      {"* * * * * X.EXE", 5, "ERROR: DosStartSession Failed! RC: 5", "", " X.EXE in ''"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    sessions.starts.clear();
    sessions.startResult = c.result;
    QueueEntry* e = Entry(c.line);
    EXPECT_EQ(RunQueue(kRunProgram, e), 1);
    EXPECT_EQ(e->state, Failed);
    EXPECT_EQ(e->sessionId, 0u);
    std::string log = Log();
    size_t at = log.find(std::string(c.message) + "  #");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(at, log.find('\r', at) - at);
    EXPECT_EQ(line.substr(line.size() - strlen(c.detail)), c.detail) << line;
    EXPECT_EQ(DosQueryCurrentDir(), "");  // back where it was
    if (c.directory) {
      ASSERT_EQ(sessions.starts.size(), 1u);
      EXPECT_EQ(sessions.starts[0].directory, c.directory);
    } else {
      EXPECT_TRUE(sessions.starts.empty());
    }
  }
  EXPECT_EQ(scheduler.queueList().runningCount[OS2 - 1], 0);
}

TEST_F(LauncherTest, StartInBackgroundIsSuccess) {
  CritSec lock;
  sessions.startResult = ERROR_SMG_START_IN_BACKGROUND;
  QueueEntry* e = Entry("* * * * * X.EXE");
  EXPECT_EQ(RunQueue(kRunProgram, e), 0);
  EXPECT_EQ(e->state, Running);
}

TEST_F(LauncherTest, StartedAtEntryLeavesTheAtFile) {
  CritSec lock;
  WriteFile("Tavrix.AT", "@ 12/22/126 08:00 a b X.EXE\r\n# keep\r\n");
  std::string line = "@ 12/22/126 08:00 a b X.EXE";
  uint16_t status;
  FakeClock clock(2026, 12, 22, 8, 0);
  QueueEntry* e = Process_Line(line, 1, kAtLine, status);
  ASSERT_TRUE(e);
  AppendAtEntry(e);
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  EXPECT_EQ(ReadFile("Tavrix.AT"), "# keep\r\n");
  EXPECT_EQ(scheduler.atList().runningCount[OS2 - 1], 1);
  EXPECT_NE(Log().find("Launching AT #001 X.EXE  \r\n"), std::string::npos);
}

}  // namespace

namespace {

// A batch logs, fails and starts exactly as the same calls one by one do, notes in their place.
TEST_F(LauncherTest, BatchKeepsTheOrderOfOneByOne) {
  CritSec lock;
  const char* lines[] = {"* * * * * A.EXE", "* * * * * C:\\no\\such\\dir\\B.EXE",
                         "* * * * * D:\\C.EXE", "* * * * * /NJ D.EXE", "* * * * * E.EXE"};
  auto run = [&](bool together) {
    CritSec lock;
    ClearQueue(kClearBothLists);
    ResetLog();
    LOG(kLogSetFileName, "Tavrix.LOG");
    WriteFile("Tavrix.LOG", "");
    std::vector<QueueEntry*> entries;
    for (const char* line : lines)
      entries.insert(entries.begin(), Entry(line));
    entries.back()->skip = 1;  // E.EXE: entries were put in front, so the last is number 1
    StartBatch batch;
    int n = 0;
    for (QueueEntry* e = scheduler.queueList().head; e; e = e->next, ++n) {
      if (n == 2) {
        if (together) {
          batch.Note([] { LOG(kLogBoth, "a note between"); });
        } else {
          LOG(kLogBoth, "a note between");
        }
      }
      if (together) {
        batch.Add(kRunProgram, e);
      } else {
        RunQueue(kRunProgram, e);
      }
    }
    if (together)
      batch.Run();
    std::string states;
    for (QueueEntry* e = scheduler.queueList().head; e; e = e->next)
      states += std::to_string(e->state);
    return Log() + states;
  };
  std::string oneByOne = run(false);
  size_t startsOneByOne = sessions.starts.size();
  sessions.starts.clear();
  std::string together = run(true);
  EXPECT_EQ(together, oneByOne);
  EXPECT_EQ(sessions.starts.size(), startsOneByOne);
  EXPECT_NE(together.find("a note between"), std::string::npos);
  EXPECT_NE(together.find("ERROR: Can't Change To Directory"), std::string::npos);
}

// The real manager makes many starts side by side: each one a session of its own.
TEST(StartAll, ManyStartsSideBySide) {
  std::vector<StartJob> jobs(40);
  for (StartJob& job : jobs) {
    job.data.PgmName = "/bin/sh";
    job.data.PgmInputs = " /c sleep 1";  // alive: ids are reused only after an end
    job.data.viaCommandProcessor = true;
  }
  // Null selects the real manager, so the jobs below become real processes.
  SetSessionManager(nullptr);
  DosStartSessions(jobs);
  std::set<uint32_t> ids, pids;
  for (StartJob& job : jobs) {
    EXPECT_EQ(job.result.rc, 0);
    ids.insert(job.result.sessionId);
    pids.insert(job.result.processId);
    if (job.result.output >= 0)
      close(job.result.output);
  }
  // A set drops duplicates, so 40 entries mean that no two sessions share an id.
  EXPECT_EQ(ids.size(), jobs.size());
  EXPECT_EQ(pids.size(), jobs.size());
}

}  // namespace

namespace {

// A start as the launcher makes one, under the process lock.
SessionStart StartUnderLock(const STARTDATA& data) {
  CritSec lock;
  return DosStartSession(data);
}

// The end of a session is handled after it was reported; its id must not name a newer session
// meanwhile, or the end would be taken for that one's too.
TEST(StartAll, AReportedIdIsNotHandedOutAtOnce) {
  SetSessionManager(nullptr);
  STARTDATA data;
  data.PgmName = "/bin/sh";
  data.PgmInputs = " /c exit 0";
  data.viaCommandProcessor = true;
  SessionStart first = StartUnderLock(data);
  // Reaped and reported: the id is no running session's any more.
  for (int i = 0; i < 500 && DosSelectSession(first.sessionId) == 0; ++i)
    usleep(10000);
  ASSERT_EQ(DosSelectSession(first.sessionId), ERROR_SMG_SESSION_NOT_FOUND);
  SessionStart second = StartUnderLock(data);
  EXPECT_NE(second.sessionId, first.sessionId);
  for (int fd : {first.output, second.output})
    if (fd >= 0)
      close(fd);
}

}  // namespace

namespace {

// A program the system cannot run fails its start with the reason; the next start is made as
// usual.
TEST(StartAll, AProgramThatCannotRunFailsItsStart) {
  InTempDir dir;
  SetSessionManager(nullptr);
  std::ofstream("garbage") << "\x01\x02 not a program\n";
  chmod("garbage", 0700);
  STARTDATA bad;
  bad.PgmName = "garbage";
  SessionStart failed = StartUnderLock(bad);
  EXPECT_EQ(failed.rc, 193);
  EXPECT_EQ(failed.sessionId, 0u);
  EXPECT_LT(failed.output, 0);
  STARTDATA good;
  good.PgmName = "/bin/sh";
  good.PgmInputs = " /c exit 3";
  good.viaCommandProcessor = true;
  SessionStart started = StartUnderLock(good);
  ASSERT_EQ(started.rc, 0);
  if (started.output >= 0)
    close(started.output);
}

}  // namespace

namespace {

// What the command processor's session finds in its environment: its directory first in PATH,
// the session terminal's TERM, none of Tavrix's own terminal size, and a change to Tavrix's
// environment made since the last start.
TEST(StartAll, TheSessionsEnvironment) {
  InTempDir dir;
  SetSessionManager(nullptr);
  mkdir("work", 0700);
  setenv("COLUMNS", "132", 1);
  setenv("TVX_MARK", "one", 1);
  auto run = [&](const std::string& file, const std::string& in) {
    STARTDATA data;
    data.PgmName = "/bin/sh";
    data.PgmInputs =
        " /c echo \"$PATH|$TERM|${COLUMNS-none}|$TVX_MARK\" > " + dir.path() + "/" + file;
    data.viaCommandProcessor = true;
    SessionStart s;
    {
      CritSec lock;
      DosSetCurrentDir(in);
      s = DosStartSession(data);
      DosSetCurrentDir("");
    }
    EXPECT_EQ(s.rc, 0);
    std::string text;
    for (int i = 0; i < 500 && (text = ReadFile(file)).find('\n') == std::string::npos; ++i)
      usleep(10000);
    if (s.output >= 0)
      close(s.output);  // only now: its end of the terminal hangs the session up
    return text;
  };
  std::string first = run("env1", dir.path() + "/work");
  setenv("TVX_MARK", "two", 1);
  std::string second = run("env2", "");
  unsetenv("COLUMNS");
  unsetenv("TVX_MARK");
  EXPECT_EQ(first.rfind(dir.path() + "/work:", 0), 0u) << first;
  EXPECT_NE(first.find("|xterm-256color|none|one\n"), std::string::npos) << first;
  EXPECT_EQ(second.rfind(dir.path() + ":", 0), 0u) << second;
  EXPECT_NE(second.find("|two\n"), std::string::npos) << second;
}

}  // namespace

namespace {

// Ends that come close together are reported together, each once, in the order they came,
// whatever the order of the starts.
TEST(StartAll, EndsAreReportedInTheirOrder) {
  InTempDir dir;
  SetSessionManager(nullptr);
  ASSERT_EQ(DosCreateQueue(kTermQueueName, QUE_FIFO), 0);
  constexpr size_t kSessions = 6;
  std::vector<StartJob> jobs(kSessions);
  for (size_t i = 0; i < kSessions; ++i) {
    jobs[i].data.PgmName = "/bin/sh";
    // The last started ends first; each waits for the one after it to have ended.
    std::string after = i + 1 < kSessions ? "gone" + std::to_string(i + 1) : "";
    jobs[i].data.PgmInputs = " /c while [ -n \"" + after + "\" ] && [ ! -e \"" + after +
                             "\" ]; do sleep 0.01; done; sleep 0.05; touch gone" +
                             std::to_string(i);
    jobs[i].data.viaCommandProcessor = true;
  }
  DosStartSessions(jobs);
  std::vector<uint16_t> reported;
  std::vector<TermElement> batch;
  while (reported.size() < kSessions && DosReadQueueAll(batch) == 0)
    for (const TermElement& e : batch)
      reported.push_back(e.sessionId);
  DosCloseQueue();
  std::vector<uint16_t> expected;
  for (size_t i = kSessions; i-- > 0;)
    expected.push_back(static_cast<uint16_t>(jobs[i].result.sessionId));
  EXPECT_EQ(reported, expected);
  for (StartJob& job : jobs)
    if (job.result.output >= 0)
      close(job.result.output);
}

}  // namespace

namespace {

// As many terminals free as `free` says: a start beyond them is told to wait for one.
class FewTerminals : public RecordingSessions {
 public:
  int free = 0;  // guarded by the process lock, as the starts are made under it
  SessionStart Start(const STARTDATA& data, const std::string& directory) override {
    if (free == 0) {
      SessionStart wait{ERROR_SMG_NO_SESSIONS, 0, 0};
      wait.waitForTerminal = true;
      return wait;
    }
    --free;
    return RecordingSessions::Start(data, directory);
  }
};

// Starts that find no terminal wait, counted as running, and are made in their order once
// terminals free; one that is deleted meanwhile is not made, and one note counts the late ones.
TEST(LateStarts, StartsWaitForTerminalsAndAreMadeInTheirOrder) {
  InTempDir dir;
  ResetLog();
  LOG(kLogSetFileName, "Tavrix.LOG");
  FewTerminals sessions;
  std::vector<QueueEntry*> entries;
  {
    CritSec lock;
    ClearQueue(kClearBothLists);
    sessions.free = 2;
    for (int i = 5; i >= 1; --i) {
      std::string line = "* * * * * A" + std::to_string(i) + ".EXE";
      uint16_t status;
      QueueEntry* e = Process_Line(line, 1, kScheduleLine, status);
      ASSERT_TRUE(e);
      e->next = scheduler.queueList().head;
      scheduler.queueList().head = e;
    }
    RenumberQueueList();
    StartBatch batch;
    for (QueueEntry* e = scheduler.queueList().head; e; e = e->next) {
      entries.push_back(e);
      batch.Add(kRunProgram, e);
    }
    batch.Run();
    EXPECT_EQ(entries[1]->state, Running);
    EXPECT_EQ(entries[2]->state, Ready);
    EXPECT_EQ(RunningCounter(scheduler.queueList(), OS2), 5);  // three of them waiting
    EXPECT_EQ(RunQueue(kRunProgram, entries[2]), 1);           // waits already: no second copy
    RemoveQueueEntry(entries[3]);
    EXPECT_EQ(RunningCounter(scheduler.queueList(), OS2), 4);
    sessions.free = 10;
  }
  auto allRun = [&] {
    CritSec lock;
    return entries[2]->state == Running && entries[4]->state == Running;
  };
  ASSERT_TRUE(WaitUntil(allRun));
  CritSec lock;
  std::vector<std::string> started;
  for (const auto& s : sessions.starts)
    started.push_back(s.data.PgmName);
  EXPECT_EQ(started, (std::vector<std::string>{"A1.EXE", "A2.EXE", "A3.EXE", "A5.EXE"}));
  EXPECT_EQ(RunningCounter(scheduler.queueList(), OS2), 4);
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_EQ(log.find("No Session Available"), std::string::npos) << log;
  EXPECT_EQ(log.find("A4.EXE"), std::string::npos) << log;
  {
    WaitOutsideLock unlocked;
    WaitUntil(
        [&] {
          log = ReadFile("Tavrix.LOG");
          return log.find("Made Late") != std::string::npos;
        },
        std::chrono::seconds(1));
  }
  EXPECT_NE(log.find("NOTE: No Terminal Free!  2 Start(s) Made Late"), std::string::npos) << log;
  ClearQueue(kClearBothLists);
}

}  // namespace
