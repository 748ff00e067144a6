// tvxctl's --host, --hosts and --relay, taken before the command is looked at: with a host
// the command runs there (tools/sshrelay.h), with several on all of them (tools/fanout.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

// The hosts of a hosts file: one a line, blanks around it, empty lines and "#" comments passed
// over.
std::vector<std::string> HostsOfFile(const std::string& text);

// With --host, --hosts or TAVRIX_HOST the command is run elsewhere and its exit code returned.
// "--relay WORD" (as a remote tvxctl is started) puts the words it carries in place of args and
// leaves them to be run here; without hosts args lose nothing and none is returned.
std::optional<int> RunElsewhere(std::vector<std::string>& args);
