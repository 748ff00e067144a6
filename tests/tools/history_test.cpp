#include "tools/history.h"

#include <gtest/gtest.h>

namespace {

HistoryRun At(const char* program, int64_t start, int64_t end) {
  RunRecord r;
  r.program = program;
  r.start = start;
  r.end = end;
  return {r, "/f"};
}

// Runs of several files come newest first; of two that ended in the same second, the one
// written later.
TEST(History, LatestRunsOfAllFilesNewestFirst) {
  std::vector<std::vector<HistoryRun>> files = {
      {At("a1", 100, 110), At("a2", 200, 205), At("a3", 204, 205)},
      {At("c1", 150, 150), At("c2", 300, 301)},
  };
  std::vector<std::string> order;
  // Order goes by the end time: a2 and a3 both end at 205, and a3 comes first as the later in its
  // file. The limit of 4 leaves out a1, the oldest.
  for (const HistoryRun& run : LatestRuns(files, 4))
    order.push_back(run.record.program);
  EXPECT_EQ(order, (std::vector<std::string>{"c2", "a3", "a2", "c1"}));
  EXPECT_EQ(LatestRuns(files, 100).size(), 5u);
}

TEST(History, DurationText) {
  // Two units at most, the rest cut off and not rounded: 86399 loses its 59 seconds.
  struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "0s"},        {59, "59s"},        {60, "1m 00s"},  {3599, "59m 59s"},
               {3600, "1h 00m"}, {86399, "23h 59m"}, {90000, "1d 1h"}};
  for (const auto& c : cases)
    EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

// A field longer than its column (a kind from a file edited by hand) leaves the row whole.
TEST(History, ALongFieldKeepsTheRowWhole) {
  HistoryRun run = At("job.sh", 100, 160);
  run.record.kind = std::string(300, 'k');
  std::string table = HistoryTable({run});
  EXPECT_NE(table.find("\n000  " + run.record.kind + " "), std::string::npos) << table;
  EXPECT_EQ(table.substr(table.size() - 8), " job.sh\n") << table;
}

TEST(History, JsonTellsARunThatNeverStarted) {
  HistoryRun run = At("x", 100, 100);
  run.record.how = RunHow::kFailedStart;
  std::string json = HistoryJson({run});
  EXPECT_NE(json.find("\"rc\":-1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"ended\":\"failed-start\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"keptRun\":\"\""), std::string::npos) << json;
  run.record.kept = "k.txt";
  EXPECT_NE(HistoryJson({run}).find("\"keptRun\":\"/f/k.txt\""), std::string::npos);
}

}  // namespace
