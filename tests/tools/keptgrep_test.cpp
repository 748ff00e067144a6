/*
 * Checks the search through kept runs: which lines a pattern finds, how a date text becomes a
 * time, which runs are searched in what order, and that a search over many files gives each file
 * its own result. The pattern tests work on texts in memory, mostly through Lines, while the last
 * test writes real files in a temporary directory.
 */
#include "tools/keptgrep.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/fixture.h"

namespace {

// Returns line numbers, counted from 1, with their texts. Both flags of Matches are off, so every
// matching line is kept; a pattern that is reported as bad fails the test.
std::vector<std::pair<long, std::string>> Lines(const std::string& pattern,
                                                const std::string& text,
                                                bool ignoreCase = false) {
  std::string problem;
  LineMatcher m(pattern, ignoreCase, problem);
  EXPECT_EQ(problem, "") << pattern;
  std::vector<std::pair<long, std::string>> out;
  for (const LineMatch& l : m.Matches(text, false, false))
    out.emplace_back(l.line, l.text);
  return out;
}

using Found = std::vector<std::pair<long, std::string>>;

TEST(LineMatcher, MatchesLinesAsGrepEDoes) {
  const std::string text = "ok\ndisk full on /var\nall well\nDISK FULL\n\nend disk full";
  struct Case {
    const char* pattern;
    bool ignoreCase;
    Found found;
  } cases[] = {
      {"disk full", false, {{2, "disk full on /var"}, {6, "end disk full"}}},
      {"disk full", true, {{2, "disk full on /var"}, {4, "DISK FULL"}, {6, "end disk full"}}},
      {"^disk|well$", false, {{2, "disk full on /var"}, {3, "all well"}}},
      {"^$", false, {{5, ""}}},
      {"(ok|end) ?[a-z]*", false, {{1, "ok"}, {6, "end disk full"}}},
      {"full$", false, {{6, "end disk full"}}},
      {"/var", false, {{2, "disk full on /var"}}},
      {"nothing", false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lines(c.pattern, text, c.ignoreCase), c.found) << c.pattern;
}

TEST(LineMatcher, LinesAfterANulAndWithoutALastLineEnd) {
  EXPECT_EQ(Lines("b", std::string("a\0x\nb\nab", 8)), (Found{{2, "b"}, {3, "ab"}}));
  EXPECT_EQ(Lines("^x", std::string("a\0x\nxb", 6)), (Found{{2, "xb"}}));
}

TEST(LineMatcher, CountsAndFirstOnly) {
  std::string problem;
  LineMatcher m("a", false, problem);
  EXPECT_EQ(m.Matches("a\nb\na\na\n", true, false).size(), 3u);
  EXPECT_EQ(m.Matches("b\na\na\n", false, true).size(), 1u);
}

TEST(LineMatcher, ABadPatternSaysWhy) {
  std::string problem;
  LineMatcher m("disk (full", false, problem);
  EXPECT_NE(problem, "");
}

TEST(SinceTime, DatesAndMinutes) {
  ASSERT_TRUE(SinceTime("2026-12-22"));
  // A date alone means midnight, so the difference is 30600 seconds. Comparing two times of one
  // day keeps the local zone out of the result.
  EXPECT_EQ(*SinceTime("2026-12-22 08:30") - *SinceTime("2026-12-22"), 8 * 3600 + 30 * 60);
  EXPECT_EQ(SinceTime("2026-12-22T08:30"), SinceTime("2026-12-22 08:30"));
  // 30 February has the right form but is no date, and a single character too many makes the text
  // invalid.
  for (const char* bad :
       {"", "2026-13-01", "2026-02-30", "yesterday", "2026-12-22 25:00", "2026-12-22 08:30x"})
    EXPECT_FALSE(SinceTime(bad)) << bad;
}

TEST(RunsToSearch, NewestFirstEachOnceNoneBeforeSince) {
  // With a limit of 100 the run from 100 to 110 stays and the one from 50 to 60 falls out. /k/a/2
  // is listed twice and comes back once; of the two runs at 400 the later in the list comes first.
  std::vector<KeptRun> runs = {
      {1, "a.sh", 100, 110, "/k/a/1"}, {2, "b.sh", 300, 301, "/k/b/1"},
      {1, "a.sh", 200, 250, "/k/a/2"}, {1, "a.sh", 200, 250, "/k/a/2"},
      {3, "c.sh", 50, 60, "/k/c/1"},   {1, "a.sh", 400, 400, "/k/a/3"},
      {1, "a.sh", 400, 400, "/k/a/4"},
  };
  std::vector<std::string> paths;
  for (const KeptRun& r : RunsToSearch(runs, 100))
    paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/k/a/4", "/k/a/3", "/k/b/1", "/k/a/2", "/k/a/1"}));
}

// Many runs at once, on all processors: each run's own lines come back in its place.
TEST(SearchRuns, EachRunsLinesInItsPlace) {
  InTempDir dir;
  std::vector<KeptRun> runs;
  std::vector<std::string> lines;  // the line of each run that the search finds
  for (int i = 0; i < 300; ++i) {
    std::string path = "run" + std::to_string(i) + ".txt";
    // The lengths vary and each text ends in its run's number, so a result put in another run's
    // place shows.
    lines.push_back(std::string(static_cast<size_t>(i % 7), 'x') + " disk full " +
                    std::to_string(i));
    std::ofstream(path) << "start\n" << lines.back() << "\nend\n";
    runs.push_back({1, "a.sh", i, i, path});
  }
  // This file is never written. It must keep its place at the end, marked unreadable, and not stop
  // the search of the others.
  runs.push_back({1, "a.sh", 0, 0, "gone.txt"});
  std::vector<Searched> found = SearchRuns(runs, "disk full [0-9]+$", false, false, false);
  ASSERT_EQ(found.size(), runs.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(found[i].matches.size(), 1u) << i;
    EXPECT_EQ(found[i].matches[0].line, 2);
    EXPECT_EQ(found[i].matches[0].text, lines[i]);
  }
  EXPECT_TRUE(found.back().unreadable);
}

}  // namespace
