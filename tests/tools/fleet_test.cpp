/*
 * Checks how a tvxctl command is sent to several hosts through ssh and how their answers are put
 * together. The words travel as one hex word, host names are checked before ssh sees them, and the
 * answers end up in one table, a list of failures or JSON. No host is contacted: the ssh command
 * is replaced by a printf, and the answers are written out in the tests.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tools/fanout.h"
#include "tools/hostoptions.h"
#include "tools/sshrelay.h"

namespace {

TEST(RelayWord, CarriesEveryByteAsHexDigitsAndBack) {
  const std::vector<std::vector<std::string>> cases = {
      {"list"},
      {"at", "2099-01-02", "03:04", "x.sh", "a b", "", "'\"$(rm -rf ~)`;|&\n\t", "\xff\x01~"},
      {"grep", "-i", "disk full"},
  };
  // With nothing but hex digits in the word, the far shell finds nothing to split or expand, even
  // for an empty argument, a newline or the byte 0xff.
  for (const auto& words : cases) {
    std::string word = RelayWord(words);
    EXPECT_EQ(word.find_first_not_of("0123456789abcdef"), std::string::npos) << word;
    EXPECT_EQ(RelayWords(word), words);
  }
  // An odd number of digits, letters beyond f and capital digits are all refused.
  for (const char* bad : {"6", "6x", "zz", "6C"})
    EXPECT_FALSE(RelayWords(bad)) << bad;
}

TEST(HostProblem, RefusesWhatSshWouldReadAsMoreThanAHost) {
  for (const char* good : {"hosta", "me@db-1.example.org", "10.0.0.7", "[::1]"})
    EXPECT_EQ(HostProblem(good), "") << good;
  // A leading hyphen would make ssh take the host for an option.
  for (const char* bad : {"", "-oProxyCommand=touch x", "-p", "a b", "a\tb", "a\nb", "a\x7f"})
    EXPECT_NE(HostProblem(bad), "") << bad;
}

TEST(HostsOfFile, OneHostALineCommentsAndBlanksPassedOver) {
  EXPECT_EQ(HostsOfFile("# the fleet\n  hosta  \n\nme@hostb\r\n   # old: hostc\nhostd"),
            (std::vector<std::string>{"hosta", "me@hostb", "hostd"}));
}

// The command line as the far end of ssh receives it: TAVRIX_SSH is a printf that shows each
// argument it got between brackets.
TEST(SshCommandLine, HostAndCommandReachSshAsSingleArguments) {
  // printf repeats its format until the arguments run out, giving one line for each. The quotes in
  // the variable count as well: 'my config' must arrive as one argument.
  setenv("TAVRIX_SSH", "printf '[%s]\\n' -F 'my config'", 1);
  SshOptions attach;
  attach.terminal = true;
  std::vector<std::string> line = SshCommandLine("me@hosta", {"attach", "3"}, attach);
  std::string command;
  for (const std::string& w : line) {
    command += " '";
    // Each word is put in single quotes; a quote inside closes them, adds an escaped quote and
    // opens them again.
    for (char c : w)
      command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p))
    out.append(buf, n);
  pclose(p);
  unsetenv("TAVRIX_SSH");
  EXPECT_EQ(out, "[-F]\n[my config]\n[-t]\n[-e]\n[none]\n[--]\n[me@hosta]\n[tvxctl --relay " +
                     RelayWord({"attach", "3"}) + "]\n");
}

TEST(HostTable, OneHeaderAndAHostColumn) {
  std::vector<HostAnswer> answers = {
      {"hosta", 0, "NO   STATE\n1    Ready\n", ""},
      {"db-server-long", 0, "NO   STATE\n2    Running\n3    Ready\n", ""},
      {"down", kHostFailed, "", "ssh: connect to host down port 22: Connection refused\n"},
  };
  // The host column fits the longest name shown, here 14 characters and a blank, and is never
  // narrower than the word HOST. The host that failed gets no row; it is left to HostFailures.
  EXPECT_EQ(HostTable(answers, true),
            "HOST           NO   STATE\n"
            "hosta          1    Ready\n"
            "db-server-long 2    Running\n"
            "db-server-long 3    Ready\n");
  // grep's lines have no header: each is the host's.
  EXPECT_EQ(HostTable({{"ab", 0, "003 x.sh 2026-12-22 08:00:00 4:disk full\n", ""}}, false),
            "ab   003 x.sh 2026-12-22 08:00:00 4:disk full\n");
  EXPECT_EQ(HostFailures(answers),
            "tvxctl: down: ssh: connect to host down port 22: Connection refused\n");
  // A message that already begins with "tvxctl: " doesn't get the prefix twice, and a failure
  // without a message gets a general one.
  EXPECT_EQ(HostFailures({{"b", 3, "", "tvxctl: no Tavrix is running for this user\n"}}),
            "tvxctl: b: no Tavrix is running for this user\n");
  EXPECT_EQ(HostFailures({{"c", kHostFailed, "", ""}}),
            "tvxctl: c: could not be reached through ssh\n");
}

TEST(HostJson, TheHostsAnswerAsItCameOrItsError) {
  // The answer is JSON already and goes in unquoted, less its line end, while an error becomes a
  // quoted text.
  EXPECT_EQ(
      HostJson({{"a", 0, "[{\"number\":1}]\n", ""}, {"b", kHostFailed, "", "ssh: no route\n"}}),
      "[{\"host\":\"a\",\"exit\":0,\"result\":[{\"number\":1}]},\n"
      " {\"host\":\"b\",\"exit\":9,\"error\":\"ssh: no route\"}]\n");
}

}  // namespace
