// tvxctl on another host: the user's own ssh runs "tvxctl --relay WORDS" there, and that tvxctl
// runs the command against its user's pipe as if it had been typed there. The command's words
// travel as one hex word, so no login shell on the way (sh, csh, fish) can read anything into
// them; ssh carries standard input, output, error and the exit code back.
#pragma once

#include <optional>
#include <string>
#include <vector>

// tvxctl's exit code when a host cannot be reached (ssh failed, or no tvxctl there) and, with
// several hosts, when any of them failed.
constexpr int kHostFailed = 9;

// The words as one word of hex digits, and back; none when the word is not such a text.
std::string RelayWord(const std::vector<std::string>& words);
std::optional<std::vector<std::string>> RelayWords(const std::string& word);

// Empty when the host may be handed to ssh ([USER@]HOST, no option, no blank or control byte);
// otherwise what is wrong with it.
std::string HostProblem(const std::string& host);

struct SshOptions {
  bool terminal = false;  // a terminal on the far side, no escape character (attach)
  bool batch = false;     // never ask for a password or a passphrase (several hosts at once)
};

// The command line that runs the words on the host: TAVRIX_SSH (default "ssh") is read by the
// shell as git reads GIT_SSH_COMMAND (a command and its options, run with exec so that a signal
// reaches ssh itself); the host and the remote command are its arguments.
std::vector<std::string> SshCommandLine(const std::string& host,
                                        const std::vector<std::string>& words,
                                        const SshOptions& options);

// Runs the words on the host with this terminal and these streams; tvxctl's exit code.
int RunOnHost(const std::string& host, const std::vector<std::string>& words);

// On the far side: ends tvxctl as soon as nobody reads its output any more (ssh went), which a
// follower that waits for its next line would otherwise notice only when one comes.
void EndWithTheStream();

// What ssh's exit code says about the host: a message for tvxctl's stderr, empty when the command
// ran there (its own code then stands).
std::string HostFailure(const std::string& host, int sshExit);
