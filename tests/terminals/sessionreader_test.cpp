// The reader reads and feeds a run off the output lock, so that what others do meanwhile (a
// snapshot, keys, a viewer's hold, other runs started and kept, the run's end) goes on beside a
// flood; none of it costs the flood a byte, and under ThreadSanitizer none of it races.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>

#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "tests/fixture.h"
#include "tests/terminals/startedrun.h"

namespace {

// "" when every whole line of the kept flood follows the one before it (1 after 1000); else
// the first that does not. The first line may be the note of a cut, the second a piece of a
// line cut, the last a line the end cut off.
std::string FirstBreak(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    int before = 0;
    std::istringstream(lines[i - 1]) >> before;
    if (lines[i] != std::to_string(before % 1000 + 1))
      return "\"" + lines[i] + "\" after \"" + lines[i - 1] + "\"";
  }
  return lines.size() < 100 ? "only " + std::to_string(lines.size()) + " lines" : "";
}

TEST(SessionReader, WhatChangesDuringAReadCostsTheFloodNoByte) {
  InTempDir dir;
  SetKeptOutputRoot("out");
  Started flood = StartShell("stty -echo; while :; do seq 1 1000; done", "flood");
  ASSERT_EQ(flood.start.rc, 0);
  ASSERT_TRUE(WaitForScreen(flood.run, "1"));
  // Snapshots come between the pieces fed, each newer than the last.
  uint64_t last = 0;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(WaitUntil([&] { return RunGeneration(flood.run) > last; }));
    RunSnapshot snapshot;
    ASSERT_TRUE(SnapshotRun(flood.run, snapshot));
    EXPECT_GT(snapshot.generation, last);
    last = snapshot.generation;
    ASSERT_TRUE(HoldRun(flood.run));
    EXPECT_TRUE(SendCharToRun(flood.run, 'x'));  // the loop never reads it
    ReleaseRun(flood.run);
  }
  // Runs start, end and are kept beside it.
  for (int i = 0; i < 5; ++i) {
    const std::string folder = "beside-" + std::to_string(i);
    Started beside = StartShell("echo beside " + std::to_string(i), folder);
    WaitForEnd(beside);
    std::vector<std::string> kept = KeptRuns("out", folder);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), "beside " + std::to_string(i) + "\n");
  }
  // Its end is told while it floods, in the middle of a read: the read is kept with the rest,
  // and the drain after it.
  EndSessionOutput(flood.run);
  WaitForKeptRuns();
  const pid_t pid = static_cast<pid_t>(flood.start.processId);
  // The flood may be gone already: its terminal's hang-up can end it first.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  std::vector<std::string> kept = KeptRuns("out", "flood");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(FirstBreak(ReadFile(kept[0])), "");
  SetKeptOutputRoot(kKeptOutputRoot);
}

}  // namespace
