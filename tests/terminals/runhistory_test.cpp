#include "terminals/runhistory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "tests/fixture.h"
#include "tests/killloop.h"

// Failures show the record's line.
inline void PrintTo(const RunRecord& r, std::ostream* os) {
  *os << FormatRunRecord(r);
}

namespace {

const std::string kRoot = "Tavrix.OUT";
const std::string kFolder = "P1.EXE-0000abcd";
const std::string kPath = kRoot + "/" + kFolder + "/" + kHistoryFile;

RunRecord Record(int n) {
  RunRecord r;
  r.number = 1;
  r.program = "P" + std::to_string(n);
  r.start = 1798000000 + n;
  r.end = r.start + n % 7;
  r.rc = n % 3;
  r.met = r.rc == 0;
  r.kept = "2026-12-22_08-00-00.txt";
  return r;
}

TEST(RunHistory, RecordsReadBackAsWritten) {
  RunRecord odd = Record(5);
  odd.kind = "at";
  odd.program = "C:\\tools\\a\tb\nc\\t d \xC3\xA9";  // escapes and text that looks like them
  RunRecord failed = Record(6);
  failed.kind = "check";
  failed.rc = -1;
  failed.how = RunHow::kFailedStart;
  failed.kept.clear();
  RunRecord signal = Record(7);
  signal.how = RunHow::kSignal;
  RunRecord stopped = Record(8);
  stopped.how = RunHow::kStopped;
  for (const RunRecord& r : {Record(1), odd, failed, signal, stopped}) {
    std::string line = FormatRunRecord(r);
    ASSERT_EQ(line.back(), '\n');
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    RunRecord back;
    ASSERT_TRUE(ParseRunRecord(line.substr(0, line.size() - 1), back)) << line;
    EXPECT_EQ(back, r) << line;
  }
}

TEST(RunHistory, LinesThatAreNoRecordArePassedOver) {
  std::string good = FormatRunRecord(Record(1));
  std::string line = good.substr(0, good.size() - 1);
  const std::string bad[] = {
      "",
      "R2" + line.substr(2),                     // another format
      line + "\textra",                          // a field too many
      line.substr(0, line.rfind('\t')),          // one too few
      std::string(line).replace(3, 5, "later"),  // unknown kind
      line.substr(0, line.size() - 2) + "\\q",   // a broken escape
  };
  for (const std::string& b : bad) {
    RunRecord r;
    EXPECT_FALSE(ParseRunRecord(b, r)) << b;
  }
  std::string text = good + bad[2] + "\n" + FormatRunRecord(Record(2));
  text += good.substr(0, good.size() / 2);  // cut by a crash
  std::vector<RunRecord> records = ParseRunHistory(text);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], Record(2));
}

TEST(RunHistory, KeepsTheLatestRunsWhole) {
  InTempDir dir;
  size_t bound = kHistoryRuns + kHistoryMargin;
  for (size_t i = 0; i < bound; ++i)
    ASSERT_EQ(AppendRunRecord(kRoot, kFolder, Record(int(i))), 0);
  EXPECT_EQ(ReadRunHistory(kRoot, kFolder).size(), bound);  // the margin saves rewrites
  ASSERT_EQ(AppendRunRecord(kRoot, kFolder, Record(int(bound))), 0);
  std::vector<RunRecord> kept = ReadRunHistory(kRoot, kFolder);
  ASSERT_EQ(kept.size(), kHistoryRuns);
  EXPECT_EQ(kept.front(), Record(int(bound)));  // newest first
  EXPECT_EQ(kept.back(), Record(int(bound - kHistoryRuns + 1)));
  std::string text = ReadFile(kPath);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), long(kHistoryRuns));
  EXPECT_EQ(text.back(), '\n');
  struct stat st;
  ASSERT_EQ(stat(kPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(kRoot + "/" + kFolder + "/history.tmp"));
}

TEST(RunHistory, ALinkInThePlaceOfTheHistoryIsLeftAlone) {
  InTempDir dir;
  ASSERT_EQ(AppendRunRecord(kRoot, kFolder, Record(1)), 0);
  WriteFile("elsewhere", "theirs\n");
  std::filesystem::remove(kPath);
  std::filesystem::create_symlink(dir.path() + "/elsewhere", kPath);
  EXPECT_EQ(AppendRunRecord(kRoot, kFolder, Record(2)), ELOOP);
  EXPECT_EQ(ReadFile("elsewhere"), "theirs\n");
  EXPECT_TRUE(ReadRunHistory(kRoot, kFolder).empty());
  EXPECT_TRUE(HistoryFolders(kRoot).empty());
}

// A link where the root or the entry's folder should be is refused and nothing is written
// behind it, whether the folders were there before or not; a root reached through a link
// higher up (the user's own layout) is written as any other.
TEST(RunHistory, NoRecordGoesThroughALinkOfOurs) {
  for (bool linkedRoot : {false, true}) {
    SCOPED_TRACE(linkedRoot ? "the root is a link" : "the entry's folder is a link");
    InTempDir dir;
    std::filesystem::create_directory("elsewhere");
    if (linkedRoot) {
      std::filesystem::create_directory_symlink(dir.path() + "/elsewhere", kRoot);
    } else {
      std::filesystem::create_directory(kRoot);
      std::filesystem::create_directory_symlink(dir.path() + "/elsewhere", kRoot + "/" + kFolder);
    }
    for (int n = 1; n <= 2; ++n)
      EXPECT_EQ(AppendRunRecord(kRoot, kFolder, Record(n)), ELOOP);
    EXPECT_TRUE(std::filesystem::is_empty("elsewhere"));
  }
  InTempDir dir;
  std::filesystem::create_directory("real");
  std::filesystem::create_directory_symlink(dir.path() + "/real", "linked");
  const std::string root = dir.path() + "/linked/" + kRoot;
  for (int n = 1; n <= 2; ++n)
    ASSERT_EQ(AppendRunRecord(root, kFolder, Record(n)), 0);
  EXPECT_EQ(ReadRunHistory(root, kFolder).size(), 2u);
}

// A writer killed at any moment, also while it trims the file, leaves only whole records,
// every one it finished and in order; the next record after a cut line is read too.
TEST(RunHistory, AKillNeverLeavesAPartialRecord) {
  std::mt19937 random(21);
  for (int round = 0, rounds = KillRounds(12); round < rounds; ++round) {
    InTempDir dir;
    std::vector<std::string> reports = RunAndKill(
        [](int fd) {
          for (int i = 0;; ++i) {
            if (AppendRunRecord(kRoot, kFolder, Record(i)) != 0)
              _exit(5);
            Report(fd, std::to_string(i));
          }
        },
        random, std::chrono::milliseconds(400));
    ASSERT_FALSE(reports.empty());
    int done = std::stoi(reports.back());
    std::vector<RunRecord> runs = ReadRunHistory(kRoot, kFolder);
    ASSERT_FALSE(runs.empty());
    int newest = std::stoi(runs.front().program.substr(1));
    EXPECT_TRUE(newest == done || newest == done + 1) << newest << " after " << done;
    // A kill between an append and its trim leaves one over; the next append trims.
    EXPECT_LE(runs.size(), kHistoryRuns + kHistoryMargin + 1);
    for (size_t i = 0; i < runs.size(); ++i)
      ASSERT_EQ(runs[i], Record(newest - int(i))) << i;

    std::string cut = FormatRunRecord(Record(99999));
    std::ofstream(kPath, std::ios::app) << cut.substr(0, cut.size() / 2);
    ASSERT_EQ(AppendRunRecord(kRoot, kFolder, Record(newest + 1)), 0);
    runs = ReadRunHistory(kRoot, kFolder);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0], Record(newest + 1));
    EXPECT_EQ(runs[1], Record(newest));
  }
}

// The readers file their runs' records at once: none is lost, the trims of a busy entry's file
// included.
TEST(RunHistory, AppendsFromManyThreadsLoseNoRecord) {
  InTempDir dir;
  constexpr int kThreads = 6;
  constexpr int kEach = 1000;  // a busy folder gets 6,000 records: trimmed again and again
  const std::vector<std::string> busy = {"BUSY.EXE-00000001", "BUSY.EXE-00000002"};
  auto quiet = [](int thread) { return "QUIET.EXE-0000000" + std::to_string(thread); };
  auto record = [](int thread, int n) {
    RunRecord r = Record(n);
    r.number = thread + 1;
    return r;
  };
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        for (const std::string& folder : {busy[0], busy[1], quiet(t)})
          if (AppendRunRecord(kRoot, folder, record(t, n)) != 0)
            ++failed;
      }
    });
  for (std::thread& t : threads)
    t.join();
  ASSERT_EQ(failed.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    std::vector<RunRecord> runs = ReadRunHistory(kRoot, quiet(t));
    ASSERT_EQ(runs.size(), size_t(kEach)) << quiet(t);
    for (int n = 0; n < kEach; ++n)
      ASSERT_EQ(runs[size_t(kEach - 1 - n)], record(t, n)) << n;
  }
  for (const std::string& folder : busy) {
    std::vector<RunRecord> runs = ReadRunHistory(kRoot, folder);
    ASSERT_GE(runs.size(), kHistoryRuns) << folder;
    ASSERT_LE(runs.size(), kHistoryRuns + kHistoryMargin) << folder;
    // Trims take the oldest lines: what is left of a thread's records runs without a gap up to
    // its last one.
    std::vector<int> next(kThreads, -1);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      int t = it->number - 1;
      ASSERT_TRUE(t >= 0 && t < kThreads) << FormatRunRecord(*it);
      int n = std::stoi(it->program.substr(1));
      ASSERT_EQ(*it, record(t, n));
      if (next[size_t(t)] >= 0)
        ASSERT_EQ(n, next[size_t(t)]) << folder << ": a record of thread " << t << " is lost";
      next[size_t(t)] = n + 1;
    }
    for (int t = 0; t < kThreads; ++t)
      if (next[size_t(t)] >= 0)
        EXPECT_EQ(next[size_t(t)], kEach) << folder << ": thread " << t << "'s last record";
  }
}

}  // namespace
