// The real pipe server thread in-process: clients that misbehave are dropped without holding
// the others, and sixteen clients at once against a scheduler that starts 100 entries a
// minute get every answer. TVX_PIPE_LOAD_SECONDS sets how long the load runs (default 4; the
// full run is 60).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "atpipe/atfile.h"
#include "atpipe/listreply.h"
#include "atpipe/pipeserver.h"
#include "atpipe/protocol.h"
#include "engine/clockthread.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/files.h"
#include "platform/npipe.h"
#include "platform/termqueue.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "tests/engine/recording.h"
#include "tests/fixture.h"

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kVer =
    "\xFE"
    "VER";
const std::string kInfo =
    "\xFA"
    "INFO";
const std::string kEod =
    "\xFE"
    "EOD"
    "\xFE";

// The server cannot be stopped, so one serves every test of the process.
void EnsurePipeServer() {
  static std::once_flag started;
  std::call_once(started, [] {
    std::thread(PipeServer).detach();
    if (!WaitUntil([] { return FileExists(PipePath(kPipeName)); }))
      ADD_FAILURE() << "the pipe server made no pipe";
  });
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class Client {
 public:
  Client() { ok_ = PipeOpenClient(kPipeName, 10000, fd_) == 0; }
  ~Client() {
    if (fd_ >= 0)
      close(fd_);
  }
  bool ok() const { return ok_; }
  bool Send(const std::string& text) {
    ssize_t size = static_cast<ssize_t>(text.size() + 1);
    return send(fd_, text.c_str(), text.size() + 1, MSG_NOSIGNAL) == size;
  }
  // The next reply without its NUL; false when none comes within the wait.
  bool Receive(std::string& reply, int waitMs = 10000) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, waitMs) <= 0)
      return false;
    char buffer[512];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0 || buffer[n - 1] != '\0')
      return false;
    reply.assign(buffer, static_cast<size_t>(n) - 1);
    return true;
  }
  // Replies up to and including the first that ends with the end text.
  bool ReceiveUntil(const std::string& end, std::vector<std::string>& replies) {
    std::string reply;
    while (Receive(reply)) {
      replies.push_back(reply);
      if (EndsWith(reply, end))
        return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

std::string DataFile(int everyMinute, int total) {
  std::string dat;
  for (int i = 0; i < total; ++i) {
    dat += i < everyMinute ? "* * * * * job.sh " : "0 0 1 1 * job.sh ";
    dat += std::to_string(i) + "\r\n";
  }
  return dat;
}

struct Misbehaviour {
  const char* name;
  std::string request;  // none: the client sends nothing
  bool readsReplies;
};

// Twenty clients that hang in every way a client can: each costs the others nothing, all are
// dropped after their time-out, and the drops are told at most once an interval, counted.
TEST(PipeServer, ClientsThatDoNotDoTheirPartHoldNobodyAndAreToldCounted) {
  const Misbehaviour cases[] = {
      {"sends nothing", "", false},
      {"takes no replies", kInfo, false},      // INFO's replies overfill its socket
      {"takes no list", kListRequest, false},  // made in pieces as it would take them
      {"never closes", kVer, true},
      {"holds after a request without replies",
       "\xFE"
       "R",
       false},
  };
  constexpr int kEach = 5;
  SetPipeClientTimeout(milliseconds(1500));
  SetPipeDropNoteInterval(milliseconds(4000));
  EnsurePipeServer();
  InTempDir dir;
  ResetLog();
  LOG(kLogSetFileName, "Tavrix.LOG");
  MakeExecutable("job.sh", "#!/bin/sh\nexit 0\n");
  WriteFile("Tavrix.DAT", DataFile(0, 2000));
  DatFile(kReadDataFile);
  {
    std::vector<std::unique_ptr<Client>> bad;
    for (const Misbehaviour& c : cases) {
      SCOPED_TRACE(c.name);
      for (int i = 0; i < kEach; ++i) {
        bad.push_back(std::make_unique<Client>());
        ASSERT_TRUE(bad.back()->ok());
        if (!c.request.empty()) {
          ASSERT_TRUE(bad.back()->Send(c.request));
        }
        std::string reply;
        if (c.readsReplies) {
          ASSERT_TRUE(bad.back()->Receive(reply));
        }
      }
    }
    for (int i = 0; i < 3; ++i) {  // served at once while all of them hang
      Client next;
      std::string reply;
      ASSERT_TRUE(next.ok() && next.Send(kVer));
      ASSERT_TRUE(next.Receive(reply, 1000)) << i;
      EXPECT_EQ(reply, kVersionReply);
    }
    // Kept open until all are dropped.
    size_t told = 0;
    WaitUntil(
        [&] {
          std::string log = ReadFile("Tavrix.LOG");
          told = 0;
          for (size_t at = log.find("ERROR: TIMEOUT, "); at != std::string::npos;
               at = log.find("ERROR: TIMEOUT, ", at + 1))
            told += std::stoul(log.substr(at + 16));
          return told >= bad.size();
        },
        std::chrono::seconds(10));
    EXPECT_EQ(told, bad.size());
  }
  std::string log = ReadFile("Tavrix.LOG");
  // The first drop at once (unless a line of an earlier test is that recent), the others
  // together once the interval has passed.
  EXPECT_LE(Count(log, "CLIENT(S) DROPPED!  RC: 640"), 2u) << log;
  Client after;
  std::string reply;
  ASSERT_TRUE(after.ok() && after.Send(kVer) && after.Receive(reply));
  EXPECT_EQ(reply, kVersionReply);
  {
    CritSec lock;
    ClearQueue(kClearBothLists);
  }
  SetPipeClientTimeout(milliseconds(kPipeClientTimeoutMs));
  SetPipeDropNoteInterval(milliseconds(60000));
}

// Junk on the pipe, a thousand requests too long: one line for the first, then one with the
// count of the others once the interval has passed.
TEST(PipeServer, JunkIsToldOnceAnIntervalWithItsCount) {
  SetPipeDropNoteInterval(milliseconds(1500));
  EnsurePipeServer();
  InTempDir dir;
  ResetLog();
  LOG(kLogSetFileName, "Tavrix.LOG");
  constexpr size_t kJunk = 1000;
  for (size_t i = 0; i < kJunk; ++i) {
    Client junk;
    ASSERT_TRUE(junk.ok() && junk.Send(std::string(300 + i % 50, 'j')));
  }
  Client after;  // served in order: every junk client before it has been read
  std::string reply;
  ASSERT_TRUE(after.ok() && after.Send(kVer) && after.Receive(reply));
  std::string log;
  WaitUntil([&] {
    log = ReadFile("Tavrix.LOG");
    return Count(log, "More Pipe Errors") > 0;
  });
  size_t lines = Count(log, "\n");
  EXPECT_LE(lines, 3u) << log;
  size_t at = log.find("NOTE: ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(std::stoul(log.substr(at + 6)) + Count(log, "ERROR: (R"), kJunk) << log;
  SetPipeDropNoteInterval(milliseconds(60000));
}

// Long LIST and INFO replies are made in pieces as each client takes them: clients at once all
// get the whole reply, as it is made in one piece, and a slow client that keeps taking it is
// not dropped however long it takes. Both lists are longer than a piece.
TEST(PipeServer, LongListsGoToManyClientsInPiecesAndASlowReaderIsNotDropped) {
  SetPipeClientTimeout(milliseconds(300));
  EnsurePipeServer();
  InTempDir dir;
  ResetLog();
  LOG(kLogSetFileName, "Tavrix.LOG");
  MakeExecutable("job.sh", "#!/bin/sh\nexit 0\n");
  WriteFile("Tavrix.DAT", DataFile(0, 3000));
  std::string at;
  for (int i = 0; i < 2500; ++i)
    at += "@ 12/22/199 09:00 x y job.sh " + std::to_string(i) + "\r\n";
  WriteFile("Tavrix.AT", at);
  DatFile(kReadBothFiles);
  const std::string requests[] = {kListRequest, kInfo, kInfo + "Q", kInfo + "A", kInfo + "T"};
  std::map<std::string, std::vector<std::string>> whole;
  for (const std::string& request : requests)
    ASSERT_EQ(Dispatch(request, whole[request]), kServed);
  ASSERT_EQ(whole[kListRequest].size(), 3000u + 2500u + 1u);
  ASSERT_EQ(whole[kInfo].size(), 3000u + 1u + 2500u + 1u);
  // Whole replies compared without LIST's end record, which holds the time.
  auto sameAsWhole = [&](const std::string& request, const std::vector<std::string>& got) {
    const std::vector<std::string>& w = whole[request];
    return got.size() == w.size() && std::equal(w.begin(), w.end() - 1, got.begin()) &&
           (request == kListRequest ? EndsWith(got.back(), kEodReply) : got.back() == w.back());
  };
  std::atomic<int> complete{0};
  std::vector<std::thread> clients;
  for (size_t i = 0; i < 10; ++i) {
    clients.emplace_back([&, i, slow = i == 0] {
      const std::string& request = requests[i % std::size(requests)];
      Client c;
      std::vector<std::string> got;
      if (!c.ok() || !c.Send(request))
        return;
      std::string reply;
      while (c.Receive(reply, 2000)) {
        got.push_back(reply);
        if (EndsWith(reply, kEodReply))
          break;
        if (slow && got.size() % 10 == 0)
          // The slow reader's pace is the input: 2.75 s in all, nine of the server's time-outs.
          std::this_thread::sleep_for(milliseconds(5));
      }
      if (sameAsWhole(request, got))
        ++complete;
      else
        ADD_FAILURE() << "request " << i << ": " << got.size() << " replies";
    });
  }
  for (std::thread& t : clients)
    t.join();
  EXPECT_EQ(complete.load(), 10);
  EXPECT_EQ(Count(ReadFile("Tavrix.LOG"), "DROPPED"), 0u);
  {
    CritSec lock;
    ClearQueue(kClearBothLists);
  }
  SetPipeClientTimeout(milliseconds(kPipeClientTimeoutMs));
}

// Local time that runs thirty times as fast from a set start; once stopped, every sleep lasts
// for ever, so the clock thread rests while the test looks at the result.
class FastClock : public Clock {
 public:
  static constexpr int kSpeed = 30;
  std::chrono::system_clock::time_point Now() override {
    auto real = (stopped ? stoppedAt_.load() : Steady::now()) - start_;
    return base_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(real * kSpeed);
  }
  void Sleep(milliseconds d) override {
    WaitOutsideLock unlocked;
    std::this_thread::sleep_for(d / kSpeed);
    while (stopped)
      std::this_thread::sleep_for(std::chrono::hours(1));
  }
  void Stop() {
    stoppedAt_ = Steady::now();
    stopped = true;
  }
  std::atomic<bool> stopped{false};

 private:
  std::atomic<Steady::time_point> stoppedAt_{};
  std::chrono::system_clock::time_point base_ =
      std::chrono::system_clock::from_time_t(LocalEpoch(2026, 12, 22, 8, 0, 55));
  Steady::time_point start_ = Steady::now();
};

FastClock* fastClock;  // kept for the threads that rest in it

// What one client thread did and what went wrong.
struct ClientRecord {
  std::vector<std::string> acceptedLines;
  std::map<std::string, int> answered;
  std::vector<std::string> faults;
};

// One client of the load: AT lines, INFO, SET and VER in turn, each on a connection of its own.
void LoadClient(size_t number, Steady::time_point until, ClientRecord& record) {
  for (int i = 0; Steady::now() < until; ++i) {
    Client client;
    if (!client.ok()) {
      record.faults.push_back("no connection");
      continue;
    }
    std::vector<std::string> replies;
    std::string reply;
    switch (i % 4) {
      case 0: {
        char line[128];
        snprintf(line, sizeof line, "@ 12/22/126 %02d:%02d 12/22/126 08:00 job.sh c%zu-%d",
                 20 + i % 4, i % 60, number, i);
        if (!client.Send(line) || !client.Receive(reply)) {
          record.faults.push_back(std::string("AT unanswered: ") + line);
        } else if (reply ==
                   "\xFE"
                   "0") {
          record.acceptedLines.push_back(line);
          ++record.answered["AT"];
        } else {
          record.faults.push_back("AT refused: " + reply);
        }
        break;
      }
      case 1:
        if (!client.Send(kInfo) || !client.ReceiveUntil(kEod, replies)) {
          record.faults.push_back("INFO unanswered");
        } else if (replies.size() < 1001) {  // the AT section comes on top once lines are queued
          record.faults.push_back("INFO short: " + std::to_string(replies.size()));
        } else {
          ++record.answered["INFO"];
        }
        break;
      case 2: {  // skip, then release, an entry that is not started every minute
        std::string target = std::to_string(200 + number) + "\xF8";
        std::string action = i % 8 == 2 ? "1" : "0";
        std::string request = std::string(
                                  "\xFE"
                                  "SET"
                                  "\xFA") +
                              action + "\xFA" + target;
        if (!client.Send(request) || !client.ReceiveUntil(kEod, replies)) {
          record.faults.push_back("SET unanswered");
        } else {
          ++record.answered["SET"];
        }
        break;
      }
      default:
        if (!client.Send(kVer) || !client.Receive(reply) || reply != kVersionReply) {
          record.faults.push_back("VER unanswered");
        } else {
          ++record.answered["VER"];
        }
    }
  }
}

// The minute number of a local time, for counting the boundaries that passed.
int64_t MinuteOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::minutes>(t.time_since_epoch()).count();
}

TEST(PipeServer, SixteenClientsAtOnceWhileEntriesStartEveryMinute) {
  const char* env = std::getenv("TVX_PIPE_LOAD_SECONDS");
  const int seconds = env && atoi(env) > 0 ? atoi(env) : 4;
  InTempDir dir;
  ResetLog();
  LOG(kLogSetFileName, "Tavrix.LOG");
  MakeExecutable("job.sh", "#!/bin/sh\nexit 0\n");
  WriteFile("Tavrix.DAT", DataFile(100, 1000));
  DatFile(kReadBothFiles);
  RecordingSessions sessions;
  fastClock = new FastClock;
  SetClock(fastClock);
  auto begin = fastClock->Now();
  EnsurePipeServer();
  std::thread(DRQueue).detach();
  std::thread(ClockThread).detach();

  // Every started session ends at once, as quick jobs do.
  std::atomic<bool> done{false};
  std::thread ender([&] {
    uint32_t ended = 1;
    while (!done) {
      {
        CritSec lock;
        for (; ended < sessions.nextId; ++ended)
          PostTermination({static_cast<uint16_t>(ended), 0});
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  });

  constexpr size_t kClients = 16;
  std::vector<ClientRecord> records(kClients);
  std::vector<std::thread> clients;
  auto until = Steady::now() + std::chrono::seconds(seconds);
  for (size_t n = 0; n < kClients; ++n)
    clients.emplace_back(LoadClient, n, until, std::ref(records[n]));
  for (std::thread& t : clients)
    t.join();
  fastClock->Stop();
  done = true;
  ender.join();
  EXPECT_TRUE(WaitUntil(  // the monitor takes the last ends
      [] {
        CritSec lock;
        return NoneRunning(scheduler.queueList());
      },
      std::chrono::seconds(10)));

  std::map<std::string, int> answered;
  std::vector<std::string> accepted;
  for (const ClientRecord& r : records) {
    for (const std::string& fault : r.faults)
      ADD_FAILURE() << fault;
    for (const auto& [kind, n] : r.answered)
      answered[kind] += n;
    accepted.insert(accepted.end(), r.acceptedLines.begin(), r.acceptedLines.end());
  }
  for (const char* kind : {"AT", "INFO", "SET", "VER"})
    EXPECT_GT(answered[kind], 0) << kind;

  CritSec lock;
  std::string at = ReadFile("Tavrix.AT");
  for (const std::string& line : accepted)
    EXPECT_EQ(Count(at, line + "\r\n"), 1u) << line;
  EXPECT_EQ(Count(at, "\r\n"), accepted.size());
  // The load beside the clients: all 100 started in each minute the clock examined.
  int64_t minutes = MinuteOf(fastClock->Now()) - MinuteOf(begin);
  EXPECT_GE(sessions.starts.size(), 100u);
  EXPECT_EQ(sessions.starts.size() % 100, 0u);
  EXPECT_LE(sessions.starts.size(), 100u * static_cast<size_t>(minutes));
  std::string log = ReadFile("Tavrix.LOG");
  EXPECT_EQ(Count(log, "ERROR"), 0u) << log.substr(0, 2000);
  printf(
      "%d s: %zu clients; answered %d AT, %d INFO, %d SET, %d VER; %zu sessions started in "
      "%zu of %lld minutes\n",
      seconds, clients.size(), answered["AT"], answered["INFO"], answered["SET"], answered["VER"],
      sessions.starts.size(), sessions.starts.size() / 100, static_cast<long long>(minutes));
}

}  // namespace
