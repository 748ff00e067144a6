#include "tools/fanout.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "tools/json.h"
#include "tools/sshrelay.h"

namespace {

constexpr int kGrepError = 2;

struct Running {
  pid_t pid = -1;
  int out = -1, err = -1;
};

Running Start(const std::string& host, const std::vector<std::string>& words) {
  SshOptions options;
  options.batch = true;
  std::vector<std::string> line = SshCommandLine(host, words, options);
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return {};
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return {};
  }
  pid_t pid = fork();
  if (pid == 0) {
    int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& w : line)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return {};
  }
  return {pid, out[0], err[0]};
}

// The last line of the text that holds more than blanks.
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of(" \r\n");
  if (end == std::string::npos)
    return "";
  size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin + 1));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
      nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

bool Reached(const HostAnswer& a) {
  return a.exit != kHostFailed;
}

}  // namespace

std::vector<HostAnswer> AskHosts(const std::vector<std::string>& hosts,
                                 const std::vector<std::string>& words) {
  std::vector<HostAnswer> answers(hosts.size());
  std::vector<Running> running(hosts.size());
  std::vector<pollfd> fds;
  std::vector<std::string*> sinks;
  for (size_t i = 0; i < hosts.size(); ++i) {
    answers[i].host = hosts[i];
    running[i] = Start(hosts[i], words);
    if (running[i].pid < 0) {
      answers[i].exit = kHostFailed;
      answers[i].err = "ssh could not be started";
      continue;
    }
    fds.push_back({running[i].out, POLLIN, 0});
    sinks.push_back(&answers[i].out);
    fds.push_back({running[i].err, POLLIN, 0});
    sinks.push_back(&answers[i].err);
  }
  size_t open = fds.size();
  char buffer[65536];
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !fds[i].revents)
        continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(buffer, static_cast<size_t>(n));
    }
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (running[i].pid < 0)
      continue;
    int status = 0;
    while (waitpid(running[i].pid, &status, 0) < 0 && errno == EINTR) {
    }
    answers[i].exit = WIFEXITED(status) ? WEXITSTATUS(status) : 255;
    if (!HostFailure(hosts[i], answers[i].exit).empty())
      answers[i].exit = kHostFailed;
  }
  return answers;
}

std::string HostTable(const std::vector<HostAnswer>& answers, bool header) {
  size_t width = 4;
  for (const HostAnswer& a : answers)
    width = std::max(width, a.host.size());
  auto cell = [width](const std::string& text) {
    return text + std::string(width - text.size(), ' ') + " ";
  };
  std::string first;
  if (header)
    for (const HostAnswer& a : answers)
      if (Reached(a) && a.exit == 0 && !a.out.empty()) {
        first = Lines(a.out)[0];
        break;
      }
  std::string table = first.empty() ? "" : cell("HOST") + first + "\n";
  for (const HostAnswer& a : answers) {
    if (!Reached(a))
      continue;
    std::vector<std::string> lines = Lines(a.out);
    for (size_t i = 0; i < lines.size(); ++i)
      if (i > 0 || first.empty() || lines[i] != first)
        table += cell(a.host) + lines[i] + "\n";
  }
  return table;
}

std::string HostJson(const std::vector<HostAnswer>& answers) {
  std::string out = "[";
  for (size_t i = 0; i < answers.size(); ++i) {
    const HostAnswer& a = answers[i];
    JsonObject o;
    o.Text("host", a.host).Raw("exit", std::to_string(a.exit));
    std::string result = a.out;
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
      result.pop_back();
    if (!result.empty() && Reached(a))
      o.Raw("result", result);
    if (a.exit != 0 && !LastLine(a.err).empty())
      o.Text("error", LastLine(a.err));
    out += (i ? ",\n " : "") + o.Close();
  }
  return out + "]\n";
}

std::string HostFailures(const std::vector<HostAnswer>& answers) {
  std::string out;
  for (const HostAnswer& a : answers) {
    if (a.exit == 0)
      continue;
    std::string reason = LastLine(a.err);
    if (reason.rfind("tvxctl: ", 0) == 0)
      reason.erase(0, 8);
    if (reason.empty())
      reason = Reached(a) ? "failed with exit code " + std::to_string(a.exit)
                          : "could not be reached through ssh";
    out += "tvxctl: " + a.host + ": " + reason + "\n";
  }
  return out;
}

int RunOnHosts(const std::vector<std::string>& hosts,
               const std::vector<std::string>& words,
               const std::string& command,
               bool json) {
  bool grep = command == "grep";
  std::vector<HostAnswer> answers = AskHosts(hosts, words);
  std::string shown = json ? HostJson(answers) : HostTable(answers, !grep);
  fwrite(shown.data(), 1, shown.size(), stdout);
  fflush(stdout);
  // grep's "nothing found" (1) is no failure of the host.
  std::vector<HostAnswer> failed;
  bool found = false;
  for (const HostAnswer& a : answers) {
    found |= a.exit == 0;
    if (a.exit != 0 && !(grep && a.exit == 1))
      failed.push_back(a);
  }
  fputs(HostFailures(failed).c_str(), stderr);
  if (grep)
    return !failed.empty() ? kGrepError : found ? 0 : 1;
  return failed.empty() ? 0 : kHostFailed;
}
