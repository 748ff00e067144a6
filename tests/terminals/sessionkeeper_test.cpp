// The keeper: runs still going when Tavrix ends are read on by a process of its own, and kept
// whole, whatever the reader was doing at the moment of the hand-off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "platform/critsec.h"
#include "platform/sessions.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "tests/fixture.h"
#include "tests/terminals/startedrun.h"

namespace {

constexpr int kLines = 40000;  // well inside the kept transcript's cap

// "" when text is the lines 1 to last, each once and in order; else where it first differs.
std::string FirstGap(const std::string& text, int last) {
  size_t at = 0;
  for (int n = 1; n <= last; ++n) {
    std::string line = std::to_string(n) + "\n";
    if (text.compare(at, line.size(), line) != 0) {
      size_t end = text.find('\n', at);
      return "line " + std::to_string(n) + " reads \"" +
             text.substr(at, end == std::string::npos ? std::string::npos : end - at) + "\"";
    }
    at += line.size();
  }
  return at == text.size() ? "" : "more after line " + std::to_string(last);
}

// A program flooding its terminal with numbered lines, handed off at a random moment of the
// flood: the keeper's file holds every line, none twice. A read in flight in the reader at the
// hand-off is where lines went missing.
TEST(SessionKeeper, AHandOffAtAnyMomentLosesNoLine) {
  std::mt19937 random(31);
  std::uniform_int_distribution<int> moment(0, 30000);  // us after the first line shows
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    InTempDir dir;
    SetKeptOutputRoot("out");
    const std::string folder = "flood-" + std::to_string(round);
    Started s = StartShell("seq 1 " + std::to_string(kLines), folder);
    ASSERT_EQ(s.start.rc, 0);
    ASSERT_TRUE(WaitForScreen(s.run, "1"));
    // The input: the hand-off lands at a random point of the flood.
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    HandOffLiveRuns();
    std::vector<std::string> kept;
    ASSERT_TRUE(WaitUntil([&] { return !(kept = KeptRuns("out", folder)).empty(); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(FirstGap(ReadFile(kept[0]), kLines), "");
    SetKeptOutputRoot(kKeptOutputRoot);
  }
}

// The shutdown hands off holding the process lock, which a keep under way may wait for (its
// hook's log line): the hand-off does not wait for that keep, and the flood beside it is kept.
TEST(SessionKeeper, AKeepThatWaitsForTheProcessLockHoldsUpNoHandOff) {
  InTempDir dir;
  SetKeptOutputRoot("out");
  Started refused = StartShell("echo lost", "no/plain");  // not a folder: told as not kept
  Started flood = StartShell("seq 1 " + std::to_string(kLines), "flood");
  ASSERT_TRUE(WaitForScreen(refused.run, "lost"));
  ASSERT_TRUE(WaitForScreen(flood.run, "1"));
  auto handOff = std::async(std::launch::async, [&] {
    CritSec lock;
    EndSessionOutput(refused.run);
    HandOffLiveRuns();
  });
  if (handOff.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    fprintf(stderr, "the hand-off waits for a keep that waits for it\n");
    std::_Exit(1);  // the two wait for each other for good
  }
  std::vector<std::string> kept;
  ASSERT_TRUE(WaitUntil([&] { return !(kept = KeptRuns("out", "flood")).empty(); },
                        std::chrono::seconds(30)));
  EXPECT_EQ(FirstGap(ReadFile(kept[0]), kLines), "");
  SetKeptOutputRoot(kKeptOutputRoot);
}

}  // namespace
