// The AT file under real kills: a child accepts AT lines through the pipe's dispatcher and
// starts AT entries in a loop, and is killed at random moments. Afterwards the file must be
// whole, hold every line that got its acceptance reply and has not started exactly once, no
// line twice, and a restart must read it.
#include <gtest/gtest.h>

#include <map>

#include "atpipe/atfile.h"
#include "atpipe/protocol.h"
#include "engine/launcher.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"
#include "tests/killloop.h"

namespace {

// Every third line is due this minute and starts as it is accepted; the others wait a day.
std::string AtLine(long id) {
  return std::string("@ ") + (id % 3 == 0 ? "12/22/126 08:00" : "12/23/126 09:00") +
         " 12/22/126 07:59 J" + std::to_string(id) + ".EXE";
}

// The child: a restart (read both files), then AT lines sent and answered ("S", "K"), and every
// turn that finds more than three entries waiting the start of the first ("B" before it, "T"
// once it returned), so that some lines wait across kills and the file stays small.
[[noreturn]] void AtLoop(int fd, long firstId) {
  CritSec lock;  // the child's one thread works under the lock, as the program's main thread
  FakeClock clock{2026, 12, 22, 8, 0};
  RecordingSessions sessions;
  ResetLog();
  ResetAtFile();
  ClearQueue(kClearBothLists);
  DatFile(kReadBothFiles);
  Report(fd, "R");
  for (long id = firstId;; ++id) {
    std::string line = AtLine(id);
    Report(fd, "S " + line);
    std::vector<std::string> replies;
    Dispatch(line, replies);
    if (replies != std::vector<std::string>{"\xFE"
                                            "0"})
      Report(fd, "E reply"), _exit(5);
    Report(fd, "K " + line);
    sessions.starts.clear();
    QueueEntry* first = nullptr;
    int waiting = 0;
    for (QueueEntry* e = scheduler.atList().head; e; e = e->next)
      if (e->state == Ready && ++waiting == 1)
        first = e;
    if (waiting <= 3)
      continue;
    Report(fd, "B " + first->lineText);
    if (RunQueue(kRunProgram, first) != 0)
      Report(fd, "E start"), _exit(5);
    Report(fd, "T " + first->lineText);
  }
}

// What the file may hold of a line: exactly once, not at all, or either (a step under way).
enum class Expect { Once, Gone, Either };

TEST(AtFileKill, AcceptedLinesSurviveEveryKillOnceAndStartedOnesGo) {
  InTempDir dir;
  WriteFile("Tavrix.DAT", "0 0 1 1 * A.EXE\r\n");
  std::mt19937 random(20261225);
  std::map<std::string, Expect> lines;
  int rounds = KillRounds(40);
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    long firstId = round * 100000L;
    std::vector<std::string> reports =
        RunAndKill([&](int fd) { AtLoop(fd, firstId); }, random, std::chrono::milliseconds(40));
    for (const std::string& r : reports) {
      ASSERT_NE(r[0], 'E') << r;
      if (r == "R")
        continue;
      std::string line = r.substr(2);
      bool due = line.compare(2, 15, "12/22/126 08:00") == 0;
      switch (r[0]) {
        case 'S':
          lines[line] = Expect::Either;
          break;
        case 'K':
          lines[line] = due ? Expect::Gone : Expect::Once;
          break;  // due: started first
        case 'B':
          lines[line] = Expect::Either;
          break;
        case 'T':
          lines[line] = Expect::Gone;
          break;
      }
    }
    std::string content = ReadFile("Tavrix.AT");
    ASSERT_TRUE(content.empty() || content.ends_with("\r\n")) << "round " << round;
    std::map<std::string, int> counts;
    for (size_t start = 0, end; (end = content.find("\r\n", start)) != std::string::npos;
         start = end + 2)
      ++counts[content.substr(start, end - start)];
    for (const auto& [line, count] : counts)
      ASSERT_TRUE(lines.count(line)) << "round " << round << ": a line never sent: " << line;
    for (auto& [line, expect] : lines) {
      int count = counts.count(line) ? counts[line] : 0;
      SCOPED_TRACE("round " + std::to_string(round) + ": " + line);
      ASSERT_LE(count, 1);
      if (expect == Expect::Once) {
        ASSERT_EQ(count, 1);
      } else if (expect == Expect::Gone) {
        ASSERT_EQ(count, 0);
      }
      expect = count == 1 ? Expect::Once : Expect::Gone;  // what the next round starts from
    }
  }
  size_t waiting = 0;
  for (const auto& [line, expect] : lines)
    waiting += expect == Expect::Once;
  printf("%d kills, %zu lines sent, %zu waiting in the AT file\n", rounds, lines.size(), waiting);
}

}  // namespace
