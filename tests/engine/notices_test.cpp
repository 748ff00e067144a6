/*
 * Checks the command that is run when an entry asking for notices ends with an unexpected code.
 * Each test sets a shell command that writes what it was told into a file, ends a run, waits with
 * WaitNoticesDone and reads that file back. The run's facts travel as TAVRIX_ environment
 * variables, among them the path of the kept output or, failing that, its folder. The commands run
 * beside the test, so their files can be judged only after a wait. The command and the keep wait
 * are shared settings that the fixture puts back after each test.
 */
#include "engine/notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "atpipe/atfile.h"
#include "engine/clockthread.h"
#include "engine/launcher.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "tests/engine/endsfixture.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"

namespace {

// Splits each line at its first '=', so a value may hold further ones. Lines not starting with
// TAVRIX_ are passed over, which drops the rest of the environment that env prints.
std::map<std::string, std::string> EnvFile(const std::string& name) {
  std::map<std::string, std::string> vars;
  std::istringstream in(ReadFile(name));
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.rfind("TAVRIX_", 0) == 0 && eq != std::string::npos)
      vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return vars;
}

// Until the file exists, for a loaded machine's sake up to 30 s.
bool WaitForFile(const std::string& name) {
  return WaitUntil([&] { return FileExists(name); }, std::chrono::seconds(30));
}

class NoticesTest : public EndsTest {
 protected:
  void SetUp() override {
    EndsTest::SetUp();
    // With no keep wait, a notice whose run kept no output does not hold up the test.
    SetNoticeKeepWait(0);
  }
  void TearDown() override {
    // Commands still under way must finish first: the settings they run with and the fixture they
    // write into are taken down next.
    WaitNoticesDone();
    SetNoticeCommand("");
    SetNoticeKeepWait(kKeepWaitMs);
    EndsTest::TearDown();
  }
  void Run(QueueEntry* e, uint16_t rc) {
    // A failed assertion here leaves only Run, not the test that called it, so the checks after it
    // still execute.
    ASSERT_EQ(RunQueue(kRunProgram, e), 0);
    clock.Advance(std::chrono::seconds(4));
    End(e, rc);
  }
};

// The values reach the command only through its environment: a program name that is shell
// text stays text.
TEST_F(NoticesTest, CommandGetsTheRunInItsEnvironment) {
  Load("* * * * * /NU:3 A.EXE one two\r\n");
  QueueEntry* e = Queued(1);
  // If the name were pasted into the shell's text, the part after the semicolon would run and
  // create the file "injected", which the last check looks for.
  e->program = "A.EXE;touch injected";
  SetNoticeCommand("env > notice.env");
  ASSERT_EQ(RunQueue(kRunProgram, e), 0);
  int64_t start = e->lastStart;
  std::string folder = OutputFolderOf(kRunProgram, *e);
  // Filed under the run's own start time, so the notice can find the output belonging to this run
  // and pass its path.
  ASSERT_EQ(KeepRun(KeptOutputRoot(), folder, start, "the output\n"), 0);
  clock.Advance(std::chrono::seconds(4));
  // A waiting key ends a notice box at once, so none can add its five seconds to the clock and the
  // end stays at start + 4. The flush afterwards removes the key.
  KbdInject(PlainKey(' '));
  HandleTermination(TermElement{static_cast<uint16_t>(e->sessionId), 5});
  KbdFlush();
  WaitNoticesDone();

  auto vars = EnvFile("notice.env");
  std::string kept = KeptRuns(KeptOutputRoot(), folder).at(0);
  EXPECT_EQ(vars["TAVRIX_ENTRY"], "1");
  EXPECT_EQ(vars["TAVRIX_LIST"], "queue");
  EXPECT_EQ(vars["TAVRIX_PROGRAM"], "A.EXE;touch injected");
  EXPECT_EQ(vars["TAVRIX_OPTIONS"], "one two");
  EXPECT_EQ(vars["TAVRIX_RC"], "5");
  EXPECT_EQ(vars["TAVRIX_EXPECTED_RC"], "3");
  EXPECT_EQ(vars["TAVRIX_START"], std::to_string(start));
  EXPECT_EQ(vars["TAVRIX_END"], std::to_string(start + 4));
  EXPECT_EQ(vars["TAVRIX_OUTPUT"], std::filesystem::current_path().string() + "/" + kept);
  EXPECT_FALSE(FileExists("injected"));
}

TEST_F(NoticesTest, OnlyAnUnexpectedCodeOfANoticeEntryRunsIt) {
  struct Case {
    const char* line;
    uint16_t rc;
    bool notice;
  } cases[] = {
      {"* * * * * /NU A.EXE\r\n", 0, false},   {"* * * * * /NU A.EXE\r\n", 1, true},
      {"* * * * * /NU:3 A.EXE\r\n", 3, false}, {"* * * * * /NU:3 A.EXE\r\n", 0, true},
      {"* * * * * A.EXE\r\n", 1, false},
  };
  // Appending makes a command that ran twice show up as two lines; the file is deleted before each
  // case so that no earlier code remains in it.
  SetNoticeCommand("echo \"$TAVRIX_RC\" >> notices.txt");
  for (const Case& c : cases) {
    FileDelete("notices.txt");
    Load(c.line);
    Run(Queued(1), c.rc);
    WaitNoticesDone();
    EXPECT_EQ(ReadFile("notices.txt"), c.notice ? std::to_string(c.rc) + "\n" : "")
        << c.line << " RC " << c.rc;
  }
}

// A notice whose run kept no file is told the entry's folder.
TEST_F(NoticesTest, WithoutAKeptFileTheFolderIsPassed) {
  Load("* * * * * /NU A.EXE\r\n");
  SetNoticeCommand("echo \"$TAVRIX_OUTPUT\" > output.txt");
  QueueEntry* e = Queued(1);
  Run(e, 2);
  WaitNoticesDone();
  EXPECT_EQ(ReadFile("output.txt"), std::filesystem::current_path().string() + "/" +
                                        KeptOutputRoot() + "/" + OutputFolderOf(kRunProgram, *e) +
                                        "\n");
}

// A run whose record is filed with nothing kept does not wait out the keep wait: its notice goes
// as soon as the record is there.
TEST_F(NoticesTest, WithNothingKeptTheNoticeGoesAtOnce) {
  Load("* * * * * /NU A.EXE\r\n");
  // Ten minutes in milliseconds: a notice that sat out the wait would miss the check below.
  SetNoticeKeepWait(600000);
  // Written under another name and then moved, so output.txt appears only once its content is
  // complete.
  SetNoticeCommand("echo \"$TAVRIX_OUTPUT\" > output.work && mv output.work output.txt");
  Run(Queued(1), 2);
  EXPECT_TRUE(WaitUntil([] { return FileExists("output.txt"); }))
      << "the notice still waits for a kept file";
  WaitNoticesDone();
}

// One command per entry at a time: the next notices wait for it, a further one is dropped; another
// entry's notice runs meanwhile.
TEST_F(NoticesTest, OneCommandPerEntryAtATime) {
  Load("* * * * * /NU A.EXE\r\n* * * * * /NU B.EXE\r\n");
  // Each command logs its start, then holds until "go" exists, for at most 600 rounds of 0.05 s,
  // or about 30 s, and logs its end. Entry 2 also creates "second" to show that it got under way.
  SetNoticeCommand(
      "echo \"start $TAVRIX_ENTRY $TAVRIX_RC\" >> runs.txt;"
      "[ \"$TAVRIX_ENTRY\" = 2 ] && touch second;"
      "i=0; while [ ! -e go ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done;"
      "echo \"end $TAVRIX_ENTRY $TAVRIX_RC\" >> runs.txt");
  QueueEntry* a = Queued(1);
  // With room for eight waiting, this makes ten ends: code 1 is running, 2 to 9 wait and 10 is
  // dropped. The expected lines below therefore stop at 9.
  for (uint16_t rc = 1; rc <= kWaitingPerEntry + 2; ++rc)
    Run(a, rc);
  EXPECT_NE(Log().find("NOTE: Notice for Queue #001 Dropped!  8 Waiting"), std::string::npos)
      << Log();
  Run(Queued(2), 7);
  ASSERT_TRUE(WaitForFile("second"));
  // Released only after entry 2's command has been seen, which proves that it ran while entry 1's
  // first command was still held.
  WriteFile("go", "");
  WaitNoticesDone();

  std::string expected;
  for (uint16_t rc = 1; rc <= kWaitingPerEntry + 1; ++rc) {
    std::string n = std::to_string(rc);
    expected += "start 1 " + n + "\nend 1 " + n + "\n";
  }
  std::string runs = ReadFile("runs.txt");
  // Entry 2's lines fall among entry 1's; entry 1's own come one run after the other.
  std::string first, second;
  std::istringstream in(runs);
  for (std::string line; std::getline(in, line);)
    (line.find(" 1 ") != std::string::npos ? first : second) += line + "\n";
  EXPECT_EQ(first, expected) << runs;
  EXPECT_EQ(second, "start 2 7\nend 2 7\n") << runs;
}

TEST_F(NoticesTest, ACommandThatFailsIsLogged) {
  Load("* * * * * /NU A.EXE\r\n");
  SetNoticeCommand("exit 7");
  Run(Queued(1), 1);
  WaitNoticesDone();
  // The 007 is the command's own exit code, padded to three digits; the entry itself ended with 1.
  EXPECT_NE(Log().find("ERROR: Notice for Queue #001 Failed! RC: 007"), std::string::npos) << Log();
}

}  // namespace
