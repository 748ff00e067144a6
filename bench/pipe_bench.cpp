// The command pipe: VER round trips per second, one exchange per connection as clients make
// them, beside a bare SOCK_SEQPACKET echo server measured in the same run; INFO on 1,000
// entries; LIST and INFO on 65,535 entries as the writers make them in pieces (the CPU of a
// reply and the longest hold of the process lock); and 1,000 AT entries due in the same minute.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/hooks.h"
#include "atpipe/atfile.h"
#include "atpipe/pipeserver.h"
#include "atpipe/protocol.h"
#include "atpipe/replypieces.h"
#include "atpipe/sessionrequests.h"
#include "engine/clockthread.h"
#include "engine/monitor.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/critsec.h"
#include "platform/npipe.h"
#include "platform/runtimedir.h"
#include "queue/datfile.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr double kSeconds = 2.0;

// A path too long for the address would be cut to the name of another socket.
sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    fprintf(stderr, "socket path too long for its address: %s\n", path.c_str());
    exit(1);
  }
  path.copy(addr.sun_path, path.size());
  return addr;
}

// One exchange: connect, send, read replies until one ends as the last one should, close.
bool Exchange(const std::string& path, const std::string& request, const char* lastEnd) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr = AddressOf(path);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return close(fd), false;
  send(fd, request.c_str(), request.size() + 1, 0);
  char buf[512];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0)
      break;
    std::string reply(buf, static_cast<size_t>(n) - 1);
    if (!lastEnd || (reply.size() >= strlen(lastEnd) &&
                     reply.compare(reply.size() - strlen(lastEnd), strlen(lastEnd), lastEnd) == 0))
      break;
  }
  close(fd);
  return true;
}

// The time is checked only between exchanges, so the last one may run past kSeconds. The rate
// therefore divides by the time really spent: 50,000 exchanges in 2.5 s give 20,000 a second.
double RoundTrips(const std::string& path, const std::string& request, const char* lastEnd) {
  int count = 0;
  auto t0 = Steady::now();
  while (std::chrono::duration<double>(Steady::now() - t0).count() < kSeconds)
    if (Exchange(path, request, lastEnd))
      ++count;
  return count / std::chrono::duration<double>(Steady::now() - t0).count();
}

// The bare server: accept, read, answer, wait for the close.
void EchoServer(std::string path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr = AddressOf(path);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 16);
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    char buf[256];
    ssize_t n = recv(c, buf, sizeof buf, 0);
    if (n > 0)
      send(c, "1.20g Vodi", 11, 0);
    recv(c, buf, sizeof buf, 0);
    close(c);
  }
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One reply made piece by piece, as a writer makes it for a client that takes it at once.
void Pieces(const std::string& request, const char* what) {
  std::vector<std::string> replies;
  HandOver none;
  std::unique_ptr<PiecedReply> reply;
  Dispatch(request, replies, none, &reply);
  std::string messages;
  size_t pieces = 0, bytes = 0;
  double longest = 0, cpu0 = ThreadCpuMs();
  for (bool more = true; more; ++pieces) {
    messages.clear();
    auto t0 = Steady::now();
    more = reply->NextMessages(messages, kEntriesPerPiece);
    longest =
        std::max(longest, std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    bytes += messages.size();
  }
  printf(
      "%s, 65,535 entries: %.1f ms of CPU a reply (%.2f MB in %zu pieces), the process lock held "
      "%.2f ms at most\n",
      what, ThreadCpuMs() - cpu0, static_cast<double>(bytes) / 1e6, pieces, longest);
}

}  // namespace

int main() {
  RegisterHooks();
  char tmpl[] = "/tmp/tvxpipe.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  std::filesystem::current_path(dir);
  std::ofstream("job.sh") << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions("job.sh", std::filesystem::perms::owner_all);
  {
    std::ofstream dat(kDataFile, std::ios::binary);
    for (int i = 0; i < 1000; ++i)
      dat << "0 0 1 1 * job.sh " << i << "\r\n";
  }
  DatFile(kReadDataFile);
  std::thread(PipeServer).detach();
  std::thread(DRQueue).detach();
  std::string echo = dir + "/echo";
  std::thread(EchoServer, echo).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::string pipe = PipePath(kPipeName);

  double bare = RoundTrips(echo,
                           "\xFE"
                           "VER",
                           nullptr);
  double ver = RoundTrips(pipe,
                          "\xFE"
                          "VER",
                          nullptr);
  double info = RoundTrips(pipe,
                           "\xFA"
                           "INFO",
                           "\xFE"
                           "EOD"
                           "\xFE");
  printf("bare echo server: %.0f round trips a second\n", bare);
  printf("VER:              %.0f round trips a second (%.0f%% of bare; target 50%%)\n", ver,
         100 * ver / bare);
  printf("INFO, 1,000 entries: %.0f a second (%.2f ms each)\n", info, 1000 / info);

  {
    std::ofstream dat(kDataFile, std::ios::binary);
    for (int i = 0; i < 65535; ++i)
      dat << "0 0 1 1 * job.sh " << i << "\r\n";
  }
  DatFile(kReadDataFile);
  for (int round = 0; round < 2; ++round) {  // the second with the code and the heap warm
    Pieces(kListRequest, "LIST");
    Pieces(kInfoWord, "INFO");
  }

  // 1,000 AT entries due in the same minute.
  DateTime now = DosGetDateTime();
  std::string stamp = MinuteStamp(now);
  std::string date = stamp.substr(0, stamp.find('\xFA')),
              time = stamp.substr(stamp.find('\xFA') + 1);
  {
    std::ofstream at(kAtFile, std::ios::binary);
    for (int i = 0; i < 1000; ++i)
      at << "@ " << date << " " << time << " x y job.sh " << i << "\r\n";
  }
  DatFile(kReadAtFile);
  size_t before = AtFileRewrites();
  auto t0 = Steady::now();
  ClockCycle(now);
  double ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
  CritSec lock;
  printf(
      "1,000 AT entries due together: started in %.0f ms (target within the first second), "
      "%zu rewrite(s) of Tavrix.AT, %u running\n",
      ms, AtFileRewrites() - before, scheduler.atList().runningCount[1]);
  fflush(stdout);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  _exit(0);
}
