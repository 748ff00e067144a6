// The reader of session terminals: a real program on a real pseudo-terminal (and on a pipe, as
// when the system has none left), its screen, its keys, its followers and its kept run.
#include "terminals/sessionoutput.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/sessions.h"
#include "platform/sessionterminal.h"
#include "platform/sessionterminalpool.h"
#include "terminals/keptoutput.h"
#include "tests/fixture.h"
#include "tests/terminals/startedrun.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SessionOutputTest : public testing::Test {
 protected:
  InTempDir dir;
  void SetUp() override { SetKeptOutputRoot("out"); }
  void TearDown() override {
    SetKeptOutputRoot(kKeptOutputRoot);
    SetSessionOutputs(SessionOutputs::kTerminals);
  }
};

TEST_F(SessionOutputTest, KeepsWhatAProgramOnATerminalShowed) {
  Started s = StartShell("printf 'one\\ntwo\\n'; [ -t 1 ] && echo terminal", "job-1");
  ASSERT_EQ(s.start.rc, 0);
  EXPECT_TRUE(s.start.outputIsTerminal);
  WaitForEnd(s);
  std::vector<std::string> kept = KeptRuns("out", "job-1");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(kept[0]), "one\ntwo\nterminal\n");
}

TEST_F(SessionOutputTest, APipeStandsInWhenThereIsNoTerminal) {
  SetSessionOutputs(SessionOutputs::kPipes);
  Started s = StartShell("echo through a pipe; [ -t 1 ] || echo not a terminal", "job-2");
  ASSERT_EQ(s.start.rc, 0);
  EXPECT_FALSE(s.start.outputIsTerminal);
  EXPECT_FALSE(SendCharToRun(s.run, 'x'));
  WaitForEnd(s);
  std::vector<std::string> kept = KeptRuns("out", "job-2");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(kept[0]), "through a pipe\nnot a terminal\n");
}

// The run's record waits for its kept file and names it; a run with nothing to keep names
// none; an unknown run's record is written at once.
TEST_F(SessionOutputTest, TheRecordNamesTheKeptRun) {
  RunRecord record;
  record.number = 3;
  record.program = "job";
  Started s = StartShell("echo kept", "job-h");
  Started quiet = StartShell("exit 0", "job-h");
  for (const Started* run : {&s, &quiet}) {
    for (int i = 0; i < 500 && kill(static_cast<pid_t>(run->start.processId), 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RecordRunEnd(run->run, "job-h", record);
    EndSessionOutput(run->run);
    WaitForKeptRuns();
  }
  RecordRunEnd(0, "job-h", record);
  std::vector<RunRecord> runs = ReadRunHistory("out", "job-h");
  std::vector<std::string> kept = KeptRuns("out", "job-h");
  ASSERT_EQ(runs.size(), 3u);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ("out/job-h/" + runs[2].kept, kept[0]);
  EXPECT_EQ(runs[1].kept, "");
  EXPECT_EQ(runs[0].kept, "");
  EXPECT_EQ(runs[2].program, "job");
}

// Nothing holds the terminal's other side but Tavrix: the program is not hung up, its run does
// not end with its streams, and what it prints on the terminal again is kept with the rest.
TEST_F(SessionOutputTest, AProgramThatClosesItsStreamsRunsToItsEnd) {
  Started s = StartShell(
      "echo before; exec >&- 2>&- <&-; sleep 0.2; exec >/dev/tty; echo after; echo ran on >marker",
      "job-7");
  EXPECT_TRUE(WaitForScreen(s.run, "after"));
  WaitForEnd(s);
  EXPECT_EQ(ReadFile("marker"), "ran on\n");
  std::vector<std::string> kept = KeptRuns("out", "job-7");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(kept[0]), "before\nafter\n");
}

// Near the descriptor limit a start fails whole, before anything runs, and leaves the spare.
TEST_F(SessionOutputTest, AStartThatWouldTakeTheSpareDescriptorsFails) {
  Started warm = StartShell("exit 0", "");  // the soft limit is raised on the first start
  WaitForEnd(warm);
  WaitForKeptRuns();
  // A kept terminal would give its descriptor up for the start's hold.
  while (CloseOnePooledTerminal()) {
  }
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  // Not even the one more that a kept terminal's hold needs (more than the spare ones are free).
  tight.rlim_cur = saved.rlim_cur - static_cast<rlim_t>(FreeDescriptors() - kSpareDescriptors);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  Started refused = StartShell("echo ran >marker", "job-8");
  long spare = FreeDescriptors();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(refused.start.rc, ERROR_SMG_NO_SESSIONS);
  EXPECT_EQ(refused.start.processId, 0u);
  EXPECT_EQ(refused.run, 0u);
  EXPECT_EQ(spare, kSpareDescriptors);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(access("marker", F_OK), -1);
}

TEST_F(SessionOutputTest, SilentRunKeepsNothing) {
  Started s = StartShell("exit 0", "job-3");
  WaitForEnd(s);
  EXPECT_TRUE(KeptRuns("out", "job-3").empty());
}

TEST_F(SessionOutputTest, KeysReachTheProgram) {
  Started s = StartShell("printf 'name? '; read name; echo \"hello $name\"; sleep 0.3", "job-4");
  ASSERT_TRUE(WaitForScreen(s.run, "name?"));
  for (char c : std::string("Anna"))
    SendCharToRun(s.run, static_cast<uint32_t>(c));
  SendKeyToRun(s.run, TermKey::kEnter);
  ASSERT_TRUE(WaitForScreen(s.run, "hello Anna"));
  WaitForEnd(s);
}

TEST_F(SessionOutputTest, AHeldRunKeepsItsScreenAfterTheEnd) {
  Started s = StartShell("echo last words", "job-5");
  ASSERT_TRUE(HoldRun(s.run));
  WaitForEnd(s);
  RunSnapshot snapshot;
  ASSERT_TRUE(SnapshotRun(s.run, snapshot));
  EXPECT_TRUE(snapshot.ended);
  EXPECT_EQ(snapshot.cells[0].text, "l");
  ReleaseRun(s.run);
  EXPECT_FALSE(SnapshotRun(s.run, snapshot));
}

TEST_F(SessionOutputTest, AProgramGetsNoDescriptorButItsThree) {
  int extra[2];
  ASSERT_EQ(pipe(extra), 0);  // inherited without close-on-exec, as from a supervisor
  Started s = StartShell("ls /proc/self/fd | wc -l", "job-6");
  WaitForEnd(s);
  close(extra[0]);
  close(extra[1]);
  std::vector<std::string> kept = KeptRuns("out", "job-6");
  ASSERT_EQ(kept.size(), 1u);
  // 0, 1, 2 and the folder ls reads.
  EXPECT_EQ(ReadFile(kept[0]), "4\n");
}

}  // namespace
