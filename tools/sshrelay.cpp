#include "tools/sshrelay.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/bytes.h"

namespace {

constexpr int kSshFailed = 255;  // ssh's own failure: no connection, no login
constexpr int kNotFound = 127;   // the remote shell found no tvxctl
constexpr const char* kHex = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

volatile pid_t sshPid = -1;

// A stop of tvxctl is ssh's too, which then ends the far side's command.
void PassOn(int sig) {
  if (sshPid > 0)
    kill(sshPid, sig);
}

std::vector<char*> Argv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

std::string RelayWord(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    std::string word = (i ? std::string(1, '\0') : std::string()) + words[i];
    for (unsigned char c : Bytes(word)) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::vector<std::string>> RelayWords(const std::string& word) {
  if (word.size() % 2 != 0)
    return std::nullopt;
  std::vector<std::string> words(1);
  for (size_t i = 0; i < word.size(); i += 2) {
    int high = HexValue(word[i]), low = HexValue(word[i + 1]);
    if (high < 0 || low < 0)
      return std::nullopt;
    char c = static_cast<char>(high << 4 | low);
    if (c == '\0')
      words.emplace_back();
    else
      words.back() += c;
  }
  return words;
}

std::string HostProblem(const std::string& host) {
  if (host.empty())
    return "a host name is empty";
  if (host[0] == '-')
    return "a host may not begin with '-': " + host;
  for (unsigned char c : Bytes(host))
    if (c <= ' ' || c == 0x7F)
      return "a host name holds a blank or a control character";
  return "";
}

std::vector<std::string> SshCommandLine(const std::string& host,
                                        const std::vector<std::string>& words,
                                        const SshOptions& options) {
  const char* ssh = getenv("TAVRIX_SSH");
  std::vector<std::string> line = {
      "/bin/sh", "-c", "exec " + std::string(ssh && *ssh ? ssh : "ssh") + " \"$@\"", "TAVRIX_SSH"};
  if (options.terminal) {
    line.insert(line.end(), {"-t", "-e", "none"});
  } else {
    line.push_back("-T");
  }
  if (options.batch)
    line.insert(line.end(), {"-o", "BatchMode=yes"});
  line.insert(line.end(), {"--", host, "tvxctl --relay " + RelayWord(words)});
  return line;
}

std::string HostFailure(const std::string& host, int sshExit) {
  if (sshExit == kSshFailed)
    return "tvxctl: " + host + " could not be reached through ssh";
  if (sshExit == kNotFound)
    return "tvxctl: " + host + " has no tvxctl on the PATH of its ssh sessions";
  return "";
}

int RunOnHost(const std::string& host, const std::vector<std::string>& words) {
  SshOptions options;
  // The far side's editor, like a session, needs a terminal.
  options.terminal =
      !words.empty() && (words[0] == "attach" || words[0] == "edit") && isatty(STDIN_FILENO);
  std::vector<std::string> line = SshCommandLine(host, words, options);
  // As system() does: the terminal's Ctrl-C and Ctrl-\ are ssh's to handle.
  struct sigaction ignore {
  }, savedInt{}, savedQuit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &savedInt);
  sigaction(SIGQUIT, &ignore, &savedQuit);
  pid_t pid = fork();
  if (pid == 0) {
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
    std::vector<char*> argv = Argv(line);
    execv(argv[0], argv.data());
    _exit(kNotFound);
  }
  if (pid < 0) {
    fprintf(stderr, "tvxctl: cannot start ssh for %s\n", host.c_str());
    return kHostFailed;
  }
  sshPid = pid;
  struct sigaction pass {};
  pass.sa_handler = PassOn;
  for (int sig : {SIGTERM, SIGHUP})
    sigaction(sig, &pass, nullptr);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : kSshFailed;
  if (std::string failure = HostFailure(host, code); !failure.empty()) {
    fprintf(stderr, "%s\n", failure.c_str());
    return kHostFailed;
  }
  return code;
}

void EndWithTheStream() {
  std::thread([] {
    pollfd out{STDOUT_FILENO, 0, 0};
    while (poll(&out, 1, -1) < 0 && errno == EINTR) {
    }
    if (out.revents & (POLLERR | POLLHUP | POLLNVAL))
      _exit(kHostFailed);
  }).detach();
}
