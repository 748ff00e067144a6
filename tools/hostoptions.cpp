/*
 * Decides whether a command runs here or on other hosts, and starts it there. RunElsewhere takes
 * the host options in front of the command, falls back on the environment, checks every host and
 * hands over to RunOnHost or RunOnHosts. No value returned means that the caller goes on with args
 * here, while a number is the finished command's exit code.
 */
#include "tools/hostoptions.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/fanout.h"
#include "tools/pipeclient.h"
#include "tools/sshrelay.h"

namespace {

// The value of "--name VALUE" or "--name=VALUE" at args[i] (i moves past it); none when args[i]
// is not that option.
std::optional<std::string> OptionValue(const std::vector<std::string>& args,
                                       size_t& i,
                                       const std::string& name) {
  // The "=" is part of the prefix, so "--hosts=x" is not mistaken for "--host".
  if (args[i].rfind(name + "=", 0) == 0)
    return args[i].substr(name.size() + 1);
  if (args[i] != name)
    return std::nullopt;
  if (i + 1 >= args.size())
    Fail(kMalformed, name + " takes a value");
  // i stops on the value itself; the caller's loop then steps past it.
  return args[++i];
}

}  // namespace

std::vector<std::string> HostsOfFile(const std::string& text) {
  std::vector<std::string> hosts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // "\r" counts as a blank for files with CRLF line ends. A "#" starts a comment only as the
    // first character after the blanks.
    size_t begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos || line[begin] == '#')
      continue;
    hosts.push_back(line.substr(begin, line.find_last_not_of(" \t\r") + 1 - begin));
  }
  return hosts;
}

std::optional<int> RunElsewhere(std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "--relay") {
    std::optional<std::vector<std::string>> words;
    // RelayWords is reached only with exactly two arguments, and Fail ends the program, so words
    // holds a value below.
    if (args.size() != 2 || !(words = RelayWords(args[1])))
      Fail(kMalformed, "--relay takes the words of one command as the relaying tvxctl sends them");
    args = *words;
    EndWithTheStream();
    return std::nullopt;
  }
  std::vector<std::string> hosts, words;
  bool several = false;
  size_t i = 0;
  // Stops at the first word that is no option: whatever follows the command belongs to the
  // command, even another --host.
  for (; i < args.size() && args[i].size() > 1 && args[i][0] == '-'; ++i) {
    if (std::optional<std::string> host = OptionValue(args, i, "--host")) {
      hosts.push_back(*host);
    } else if (std::optional<std::string> file = OptionValue(args, i, "--hosts")) {
      std::ifstream in(*file);
      if (!in)
        Fail(kMalformed, "the hosts file " + *file + " cannot be read");
      std::stringstream text;
      text << in.rdbuf();
      std::vector<std::string> listed = HostsOfFile(text.str());
      if (listed.empty())
        Fail(kMalformed, "the hosts file " + *file + " names no host");
      hosts.insert(hosts.end(), listed.begin(), listed.end());
      // A hosts file gives the output for several hosts even when it lists just one.
      several = true;
    } else {
      words.push_back(args[i]);
    }
  }
  words.insert(words.end(), args.begin() + static_cast<long>(i), args.end());
  if (i == args.size() && hosts.empty())
    return std::nullopt;  // no command: --help, --version and the usage are this tvxctl's
  // The environment counts only when no option named a host.
  if (hosts.empty()) {
    const char* host = getenv("TAVRIX_HOST");
    if (!host || !*host)
      return std::nullopt;
    hosts.push_back(host);
  }
  // All hosts are checked before the first is contacted, so a bad name does not leave the command
  // run on some of them.
  for (const std::string& host : hosts)
    if (std::string problem = HostProblem(host); !problem.empty())
      Fail(kMalformed, problem);
  several |= hosts.size() > 1;
  if (!several)
    return RunOnHost(hosts[0], words);
  std::string command;
  bool json = false;
  for (const std::string& w : words) {
    if (w == "--json")
      json = true;
    else if (command.empty() && !w.empty() && w[0] != '-')
      command = w;
  }
  if (command != "list" && command != "info" && command != "history" && command != "grep")
    Fail(kMalformed, "several hosts take list, info, history or grep, one host every command");
  return RunOnHosts(hosts, words, command, json);
}
