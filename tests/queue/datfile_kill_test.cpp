// The data file under real kills: a child adds and deletes entries through DatRewrite in a
// loop and is killed at random moments; the file must then be whole, the state of the last
// finished rewrite or of the one that was under way, and a restart must read it.
#include <gtest/gtest.h>

#include "log/log.h"
#include "platform/critsec.h"
#include "queue/datfile.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/fixture.h"
#include "tests/killloop.h"
#include "ui/mainscreen.h"

namespace {

const std::string kHead = "# my jobs\r\n";
const std::string kFirst = "#$ first\r\n0 8 * * 1-5 A.EXE /Q\r\n";
const std::string kSecond = "* * * * * B.EXE\r\n";

std::string JobLine(long id) {
  return "0 0 * * * J" + std::to_string(id) + ".EXE";
}

constexpr long kNoJob = -1;

// The file with job id added: even ones with a comment in front of the first entry, odd ones
// without in front of the second.
std::string Expected(long id) {
  if (id == kNoJob)
    return kHead + kFirst + kSecond;
  std::string job = JobLine(id) + "\r\n";
  if (id % 2 == 0)
    return kHead + "#$ job " + std::to_string(id) + "\r\n" + job + kFirst + kSecond;
  return kHead + kFirst + job + kSecond;
}

QueueEntry* Parse(const std::string& line) TVX_REQUIRES(processLock) {
  std::string text = line;
  uint16_t status = 0;
  return Process_Line(text, 0, kScheduleLine, status);
}

// The child: a restart (read the file, take out a job that a kill left behind), then adds and
// deletes of jobs from firstId on, each reported once it returned.
[[noreturn]] void RewriteLoop(int fd, long firstId) {
  CritSec lock;  // the child's one thread works under the lock, as the program's main thread
  ResetLog();
  ClearQueue(kClearBothLists);
  DatFile(kReadDataFile);
  for (QueueEntry* e = scheduler.queueList().head; e; e = e->next) {
    if (e->program[0] != 'J')
      continue;
    if (DatRewrite(kRewriteDelete, e, nullptr) != 0)
      Report(fd, "E delete left-over"), _exit(5);
    Report(fd, "D " + e->program);
    DatFile(kReadDataFile);
    break;
  }
  Report(fd, "R");
  for (long id = firstId;; ++id) {
    QueueEntry* job = Parse(JobLine(id));
    if (id % 2 == 0)
      job->SetComment("job " + std::to_string(id));
    scheduler.Select(id % 2 == 0 ? 1 : 2);
    if (DatRewrite(kRewriteAdd, job, nullptr) != 0)
      Report(fd, "E add"), _exit(5);
    Report(fd, "A " + std::to_string(id));
    if (DatRewrite(kRewriteDelete, job, nullptr) != 0)
      Report(fd, "E delete"), _exit(5);
    Report(fd, "D " + std::to_string(id));
    FreeQueue(job);
  }
}

TEST(DatFileKill, EveryKillLeavesTheOldOrTheNewFile) {
  InTempDir dir;
  WriteFile("Tavrix.DAT", Expected(kNoJob));
  std::mt19937 random(20261224);
  long state = kNoJob;  // the job the file holds
  int rounds = KillRounds(40), midway = 0;
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    long firstId = round * 100000L;
    std::vector<std::string> reports = RunAndKill([&](int fd) { RewriteLoop(fd, firstId); }, random,
                                                  std::chrono::milliseconds(40));
    // The last finished step fixes the state; the step under way may have been done too.
    long lastAdd = kNoJob;
    for (const std::string& r : reports) {
      ASSERT_NE(r[0], 'E') << r;
      if (r[0] == 'A')
        state = lastAdd = std::stol(r.substr(2));
      if (r[0] == 'D')
        state = kNoJob;
    }
    long next = state != kNoJob ? kNoJob : lastAdd != kNoJob ? lastAdd + 1 : firstId;
    std::string content = ReadFile("Tavrix.DAT");
    if (content == Expected(next)) {
      state = next;
      ++midway;
    } else {
      ASSERT_EQ(content, Expected(state))
          << "round " << round << ", last report " << (reports.empty() ? "" : reports.back());
    }
  }
  // Kills that came after a rename but before its report show that the moments vary.
  printf("%d kills, %d of them after a rename and before its report\n", rounds, midway);
  RecordProperty("kills", rounds);
  RecordProperty("killed_after_the_rename", midway);
}

}  // namespace
