#include "platform/sessionterminalpool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/childstart.h"
#include "tests/fixture.h"

namespace {

// A program on the terminal as a session runs there: its own session, the terminal as its
// controlling terminal on 0, 1 and 2.
pid_t RunOn(const SessionTerminal& t, const std::string& script) {
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
  ChildStart start;
  start.program = "/bin/sh";
  start.argv = const_cast<char* const*>(argv);
  start.envp = const_cast<char* const*>(envp);
  start.terminal = t.slavePath.c_str();
  int error = -1;
  pid_t pid = StartChild(start, error);
  EXPECT_EQ(error, 0);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Reads the reading side until it tells that nobody holds the other side (EIO); what it read.
std::string ReadToClose(int master) {
  std::string text;
  char buffer[4096];
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{master, POLLIN, 0};
    poll(&p, 1, 100);
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    if (n < 0 && errno == EIO)
      break;
  }
  return text;
}

// What the reader does once the session has ended: the hold goes, the rest is read, and the
// terminal goes back.
void EndAndReturn(SessionTerminal& t, pid_t pid) {
  WaitFor(pid);
  close(t.hold);
  t.hold = -1;
  ReadToClose(t.master);
  ReturnPooledTerminal(t.master);
  t.master = -1;
}

termios FreshSettings() {
  int m = posix_openpt(O_RDWR | O_NOCTTY);
  termios fresh{};
  grantpt(m);
  unlockpt(m);
  tcgetattr(m, &fresh);
  close(m);
  return fresh;
}

class TerminalPool : public testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);
    TrimTerminalPool();
  }
  void TearDown() override { CloseSessionTerminal(t_); }
  SessionTerminal t_;
};

// Everything a session changes on its terminal is undone before the next one gets it.
TEST_F(TerminalPool, AReusedTerminalIsAsAFreshOne) {
  ASSERT_EQ(OpenSessionTerminal(t_), TerminalOpened::kOpened);
  std::string first = t_.slavePath;
  // Keys the program never reads, settings and a size of its own, output left unread.
  ASSERT_EQ(write(t_.master, "unread keys\n", 12), 12);
  pid_t pid = RunOn(t_, "stty raw -echo -icanon rows 50 cols 132; sleep 0.2; echo left over");
  EndAndReturn(t_, pid);
  ASSERT_EQ(PooledTerminals(), 1u);

  ASSERT_EQ(OpenSessionTerminal(t_), TerminalOpened::kOpened);
  EXPECT_EQ(t_.slavePath, first);
  EXPECT_EQ(PooledTerminals(), 0u);
  termios now{}, fresh = FreshSettings();
  ASSERT_EQ(tcgetattr(t_.master, &now), 0);
  EXPECT_EQ(now.c_iflag, fresh.c_iflag);
  EXPECT_EQ(now.c_oflag, fresh.c_oflag);
  EXPECT_EQ(now.c_lflag, fresh.c_lflag);
  EXPECT_EQ(now.c_cflag, fresh.c_cflag);
  EXPECT_EQ(0, memcmp(now.c_cc, fresh.c_cc, sizeof now.c_cc));
  winsize size{};
  ASSERT_EQ(ioctl(t_.master, TIOCGWINSZ, &size), 0);
  EXPECT_EQ(size.ws_row, kSessionRows);
  EXPECT_EQ(size.ws_col, kSessionCols);
  int pending = -1;
  ASSERT_EQ(ioctl(t_.hold, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 0);  // the old keys are gone
  char byte;
  EXPECT_EQ(read(t_.master, &byte, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
}

// A terminal that someone still holds, or that is still a session's, is closed, never handed
// out: the holder would see the next session's output and keys.
TEST_F(TerminalPool, AHeldTerminalIsNeverReused) {
  struct Case {
    const char* name;
    const char* script;  // leaves a holder behind after the session's own program ended
  } cases[] = {
      // Deaf to the hang-up its leader's end sends, so that it still holds the terminal.
      {"a process of the old session holds it", "trap '' HUP; sleep 30 & echo started"},
      {"an outsider opened it by name", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(OpenSessionTerminal(t_), TerminalOpened::kOpened);
    std::string old = t_.slavePath;
    pid_t holder = -1;
    pid_t pid;
    if (c.script) {
      pid = RunOn(t_, c.script);
      WaitFor(pid);
    } else {
      pid = RunOn(t_, "true");
      WaitFor(pid);
      holder = fork();
      if (holder == 0) {
        int fd = open(old.c_str(), O_RDWR | O_NOCTTY);
        pause();
        _exit(fd);
      }
      // Until the outsider has it open, the other side reads as the hold's.
      std::string fds = "/proc/" + std::to_string(holder) + "/fd/3";
      EXPECT_TRUE(
          WaitUntil([&] { return access(fds.c_str(), F_OK) == 0; }, std::chrono::seconds(30)));
    }
    close(t_.hold);
    t_.hold = -1;
    // As if the reader had taken the end for a close: the pool itself must tell.
    ReturnPooledTerminal(t_.master);
    t_.master = -1;
    ASSERT_EQ(PooledTerminals(), 1u);
    ASSERT_EQ(OpenSessionTerminal(t_), TerminalOpened::kOpened);
    EXPECT_NE(t_.slavePath, old);
    EXPECT_EQ(PooledTerminals(), 0u);
    CloseSessionTerminal(t_);
    if (c.script)
      kill(-pid, SIGKILL);  // the old session's holder
    if (holder > 0) {
      kill(holder, SIGKILL);
      WaitFor(holder);
    }
  }
}

// The next session on a reused terminal has it as its controlling terminal, in its own
// foreground group, and is hung up when Tavrix lets go of it, as on a fresh one.
TEST_F(TerminalPool, ASessionOnAReusedTerminalHasItsControllingTerminal) {
  for (bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "reused" : "fresh");
    ASSERT_EQ(OpenSessionTerminal(t_), TerminalOpened::kOpened);
    if (reused) {
      EndAndReturn(t_, RunOn(t_, "exec 3</dev/tty && echo had it"));
      ASSERT_EQ(OpenSessionTerminal(t_), TerminalOpened::kOpened);
      ASSERT_EQ(PooledTerminals(), 0u);
    }
    pid_t pid = RunOn(t_, "exec 3</dev/tty && echo ctty; exec sleep 60");
    std::string seen;
    char buffer[256];
    EXPECT_TRUE(WaitUntil(
        [&] {
          ssize_t n = read(t_.master, buffer, sizeof buffer);
          if (n > 0)
            seen.append(buffer, static_cast<size_t>(n));
          return seen.find("ctty") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << seen;
    EXPECT_EQ(tcgetpgrp(t_.master), pid);
    pid_t session = 0;
    ASSERT_EQ(ioctl(t_.master, TIOCGSID, &session), 0);
    EXPECT_EQ(session, pid);
    CloseSessionTerminal(t_);
    int status = WaitFor(pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGHUP);
    }
  }
}

// A busy minute's terminals stay for the next minute's starts; a quiet minute after it
// closes them.
TEST_F(TerminalPool, KeepsWhatTheLastMinutesStartedAndNoMore) {
  FakeClock clock(2026, 12, 22, 8, 0, 1);
  SessionTerminal t[3];
  for (SessionTerminal& each : t)
    ASSERT_EQ(OpenSessionTerminal(each), TerminalOpened::kOpened);
  for (SessionTerminal& each : t) {
    close(each.hold);
    each.hold = -1;
    ReturnPooledTerminal(each.master);
    each.master = -1;
  }
  EXPECT_EQ(PooledTerminals(), 3u);
  clock.Advance(std::chrono::minutes(1));
  TrimTerminalPool();
  EXPECT_EQ(PooledTerminals(), 3u);  // the busy minute was the last one
  clock.Advance(std::chrono::minutes(1));
  TrimTerminalPool();
  EXPECT_EQ(PooledTerminals(), 0u);
}

// Before a minute that nothing kept can serve, its terminals are made ahead, pass as fresh
// when taken, and stay through that minute only; terminals out count as coming back, and
// kept ones beyond the next minute's starts go back.
TEST_F(TerminalPool, TerminalsAreMadeAheadOnlyForAColdMinute) {
  FakeClock clock(2026, 12, 22, 8, 10, 30);
  ReadySessionTerminals(3);
  EXPECT_EQ(PooledTerminals(), 3u);
  ReadySessionTerminals(3);
  EXPECT_EQ(PooledTerminals(), 3u);  // what is kept already serves them

  clock.Advance(std::chrono::seconds(30));  // the minute they were made for
  TrimTerminalPool();
  ASSERT_EQ(PooledTerminals(), 3u);
  SessionTerminal t[3];
  for (SessionTerminal& each : t)
    ASSERT_EQ(OpenSessionTerminal(each), TerminalOpened::kOpened);
  EXPECT_EQ(PooledTerminals(), 0u);
  for (SessionTerminal& each : t) {
    EXPECT_EQ(each.master >= 0 && each.hold >= 0, true);
    int pending = -1;
    ASSERT_EQ(ioctl(each.hold, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);
  }
  ReadySessionTerminals(5);  // the three out come back: two more are made
  EXPECT_EQ(PooledTerminals(), 2u);
  ReadySessionTerminals(1);  // fewer are due after all: the rest go back
  EXPECT_EQ(PooledTerminals(), 1u);
  for (SessionTerminal& each : t) {
    close(each.hold);
    each.hold = -1;
    ReturnPooledTerminal(each.master);
    each.master = -1;
  }
  EXPECT_EQ(PooledTerminals(), 1u);  // none of them is needed
  clock.Advance(std::chrono::minutes(1));
  TrimTerminalPool();

  // Made ahead but not used: gone once their minute and the quiet one after have passed.
  clock.Advance(std::chrono::minutes(2));
  ReadySessionTerminals(2);
  EXPECT_EQ(PooledTerminals(), 2u);
  clock.Advance(std::chrono::minutes(2));
  TrimTerminalPool();
  EXPECT_EQ(PooledTerminals(), 0u);
}

}  // namespace
