// Crash tests: the real code runs in a forked child that reports each step it has finished on
// a pipe, and is killed with SIGKILL at a random moment. TVX_KILLS sets the number of kills
// (the suite runs a few dozen; 1000 for a full run).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

inline int KillRounds(int suiteDefault) {
  const char* set = getenv("TVX_KILLS");
  return set && atoi(set) > 0 ? atoi(set) : suiteDefault;
}

// Reports a finished step to the parent; one write, so it is whole even if a kill follows.
inline void Report(int fd, const std::string& step) {
  std::string line = step + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    _exit(4);
}

// Runs body(reportFd) in a child, waits for its first report, lets it go on for a random
// time of up to maxDelay and kills it. Returns the reports, in order; the child must have died
// of the kill (a child that ends by itself or fails a step fails the test).
inline std::vector<std::string> RunAndKill(const std::function<void(int)>& body,
                                           std::mt19937& random,
                                           std::chrono::microseconds maxDelay) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(3);  // the body loops until it is killed
  }
  close(fds[1]);
  std::string received;
  char buffer[4096];
  pollfd p{fds[0], POLLIN, 0};
  // A generous first wait: a loaded machine may be slow to start the child.
  if (poll(&p, 1, 30000) == 1) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      received.append(buffer, static_cast<size_t>(n));
  }
  std::uniform_int_distribution<long> delay(0, maxDelay.count());
  std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child ended by itself: " << status << "\n"
      << received;
  std::vector<std::string> reports;
  size_t start = 0;
  for (size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1)
    reports.push_back(received.substr(start, end - start));
  return reports;
}
