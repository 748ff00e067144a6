// A follower of the scrolled-off lines reads what the transcript holds, in pieces, while the
// front is cut; what it could not read in time is counted, not lost without a word.
#include "terminals/scrollback.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Everything a follower that started at `start` reads, in pieces of `piece` bytes.
std::string Followed(const Scrollback& s, Scrollback::Mark& mark, size_t piece, uint64_t& missed) {
  std::string text;
  for (;;) {
    uint64_t m = 0;
    std::string part = s.LinesFrom(mark, piece, m);
    missed += m;
    if (part.empty())
      return text;
    text += part;
  }
}

TEST(ScrollbackFollow, AFollowerFromTheStartReadsTheTranscript) {
  struct {
    const char* name;
    size_t cap;
    int lines;
    std::string screen;
    bool continues;
  } cases[] = {
      {"short", 4096, 3, "on screen\n", false},
      {"with cut lines", 200, 50, "last\n", false},
      {"a wrapped line going on in the screen", 4096, 2, "rest of it\n", true},
      {"an empty screen", 4096, 5, "", false},
  };
  for (const auto& c : cases) {
    Scrollback s(c.cap);
    for (int i = 0; i < c.lines; ++i)
      s.Push("line " + std::to_string(i) + "   ", false);
    s.Push("open", false);
    std::string head;
    Scrollback::Mark mark = s.Start(-1, head);
    uint64_t missed = 0;
    std::string text = head + Followed(s, mark, 7, missed) + s.Tail(c.screen, c.continues);
    std::string kept = s.With(c.screen, c.continues);
    EXPECT_EQ(missed, 0u) << c.name;
    if (head.empty()) {
      EXPECT_EQ(text, kept) << c.name;
      continue;
    }
    // The kept text makes room for the screen and its own note; the follower had those lines.
    std::string rest = kept.substr(kept.find('\n') + 1);
    EXPECT_EQ(text.rfind(head, 0), 0u) << c.name;
    EXPECT_EQ(text.substr(text.size() - rest.size()), rest) << c.name;
    EXPECT_GT(text.size(), kept.size()) << c.name;
  }
}

TEST(ScrollbackFollow, AFollowerLeftBehindGetsTheCountOfWhatItMissed) {
  Scrollback s(1000);
  for (int i = 0; i < 10; ++i)
    s.Push("early " + std::to_string(i), false);
  std::string head;
  Scrollback::Mark mark = s.Start(-1, head);
  uint64_t missed = 0;
  std::string first = s.LinesFrom(mark, 30, missed);  // reads a little, then stops
  for (int i = 0; i < 500; ++i)
    s.Push("late " + std::to_string(i), false);
  std::string rest = Followed(s, mark, 100, missed);
  size_t read = 0;
  for (const std::string& part : {first, rest})
    for (char ch : part)
      read += ch == '\n';
  // 510 lines pushed, the last still open.
  EXPECT_EQ(read + missed, 509u);
  EXPECT_GT(missed, 0u);
  EXPECT_EQ(rest.substr(rest.size() - 9), "late 498\n");
}

TEST(ScrollbackFollow, LastLinesStartNearTheEnd) {
  Scrollback s(4096);
  for (int i = 1; i <= 5; ++i)
    s.Push("n" + std::to_string(i), false);
  s.Push("open", false);
  for (auto [last, expected] : std::initializer_list<std::pair<int, std::string>>{
           {0, ""}, {2, "n4\nn5\n"}, {9, "n1\nn2\nn3\nn4\nn5\n"}}) {
    std::string head;
    Scrollback::Mark mark = s.Start(last, head);
    uint64_t missed = 0;
    EXPECT_EQ(head + Followed(s, mark, 64, missed), expected) << last;
  }
}

}  // namespace
