#include "platform/childstart.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    n += !entry.is_directory();
  return n;
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// What the started program finds: its own session on the terminal, nothing inherited beyond its
// three streams, signals as a fresh program has them, the directory it was given.
TEST(ChildStart, TheProgramStartsClean) {
  InTempDir dir;
  mkdir("there", 0700);
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  int stray = open("/dev/null", O_RDONLY);  // no close-on-exec: must not reach the program
  signal(SIGPIPE, SIG_IGN);
  std::string out = dir.path() + "/facts";
  // What a program of the session has open: ls's own listing, 3 its folder. The shell's own
  // table holds descriptors of its own (saved for a redirection, a pipe's ends) at times.
  std::string script =
      "ls /proc/self/fd > " + out + ".fds" + "; [ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo tty >> " +
      out + "; [ $(ps -o sid= -p $$) -eq $$ ] && echo leader >> " + out + "; pwd >> " + out +
      // read by the shell itself: a command it starts sees it mid-start
      "; while read k v; do case $k in Sig[BI]*) echo $k $v;; esac; done"
      " < /proc/$$/status >> " +
      out;
  const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
  const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
  ChildStart start;
  start.program = "/bin/sh";
  start.argv = const_cast<char* const*>(argv);
  start.envp = const_cast<char* const*>(envp);
  start.terminal = slave.c_str();
  start.directory = "there";
  size_t fdsBefore = OpenDescriptors();
  sigset_t before, after;
  sigemptyset(&before);
  sigemptyset(&after);
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  int error = -1;
  pid_t pid = StartChild(start, error);
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_EQ(OpenDescriptors(), fdsBefore);  // the child's opening and closing stayed its own
  EXPECT_EQ(fcntl(stray, F_GETFD), 0);
  signal(SIGPIPE, SIG_DFL);
  close(stray);
  close(master);
  std::string facts = ReadAll(out);
  EXPECT_NE(facts.find("tty\n"), std::string::npos) << facts;
  EXPECT_EQ(ReadAll(out + ".fds"), "0\n1\n2\n3\n");
  EXPECT_NE(facts.find("leader\n"), std::string::npos) << facts;
  EXPECT_NE(facts.find("/there\n"), std::string::npos) << facts;
  EXPECT_NE(facts.find("SigBlk: 0000000000000000\nSigIgn: 0000000000000000"), std::string::npos)
      << facts;
  for (int sig = 1; sig < NSIG; ++sig)  // the caller's mask is back
    EXPECT_EQ(sigismember(&before, sig), sigismember(&after, sig)) << sig;
}

// Without a terminal: output goes to the given descriptor, input reads nothing.
TEST(ChildStart, OutputToAPipe) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const char* argv[] = {"sh", "-c", "read x; echo got${x}end; echo err >&2", nullptr};
  const char* envp[] = {nullptr};
  ChildStart start;
  start.program = "/bin/sh";
  start.argv = const_cast<char* const*>(argv);
  start.envp = const_cast<char* const*>(envp);
  start.output = fds[1];
  int error = -1;
  pid_t pid = StartChild(start, error);
  close(fds[1]);
  ASSERT_GT(pid, 0);
  std::string got;
  char buf[64];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  WaitFor(pid);
  EXPECT_EQ(got, "gotend\nerr\n");
}

// A program that cannot run: the reason, and a child that has ended.
TEST(ChildStart, WhyAProgramCannotRun) {
  InTempDir dir;
  std::ofstream("plain.txt") << "no program\n";
  std::ofstream("garbage") << "\x01\x02\x03 not a program\n";
  chmod("garbage", 0700);
  struct Case {
    const char* program;
    const char* directory;
    int error;
  } cases[] = {
      {"/nonexistent/program", nullptr, ENOENT},
      {"plain.txt", nullptr, EACCES},
      {"garbage", nullptr, ENOEXEC},
      {"/bin/true", "no-such-directory", ENOENT},
  };
  const std::string& here = dir.path();
  for (const Case& c : cases) {
    std::string program = c.program[0] == '/' ? c.program : here + "/" + c.program;
    const char* argv[] = {c.program, nullptr};
    const char* envp[] = {nullptr};
    ChildStart start;
    start.program = program.c_str();
    start.argv = const_cast<char* const*>(argv);
    start.envp = const_cast<char* const*>(envp);
    start.directory = c.directory;
    int error = 0;
    pid_t pid = StartChild(start, error);
    EXPECT_EQ(error, c.error) << c.program;
    ASSERT_GT(pid, 0) << c.program;
    int status = WaitFor(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << c.program;
  }
}

}  // namespace
