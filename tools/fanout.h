// One command on several hosts side by side (list, info, history, grep): each host's answer is
// gathered whole, then all of them are printed as one table with a HOST column, or as one JSON
// array with an object per host. A host that failed is named on stderr with its reason.
#pragma once

#include <string>
#include <vector>

struct HostAnswer {
  std::string host;
  int exit = 0;  // tvxctl's code on the host, or kHostFailed when it was not reached
  std::string out, err;
};

// Runs the words on every host at once over ssh, without a terminal and without prompts.
std::vector<HostAnswer> AskHosts(const std::vector<std::string>& hosts,
                                 const std::vector<std::string>& words);

// The answers as one table: the first line of the first answer that has one is the header,
// the same header of the other hosts is left out; grep's lines have none.
std::string HostTable(const std::vector<HostAnswer>& answers, bool header);
// [{"host": ..., "exit": ..., "result": <the host's JSON> | "error": ...}, ...]
std::string HostJson(const std::vector<HostAnswer>& answers);
// Each failed host's reason ("tvxctl: HOST: ..."), the last line it or ssh printed.
std::string HostFailures(const std::vector<HostAnswer>& answers);

// The words on several hosts; command is list, info, history or grep, json whether --json is
// among the words. The exit code: grep's (0 found somewhere, 1 nowhere, 2 a host failed), else 0
// or kHostFailed.
int RunOnHosts(const std::vector<std::string>& hosts,
               const std::vector<std::string>& words,
               const std::string& command,
               bool json);
