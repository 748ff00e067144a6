// Viewers of a flooding session: Tavrix's CPU per attached viewer and how far behind a viewer
// is when the flood stops, for a flood of equal lines (yes) and one of numbered lines; and
// followers of a 60 MB flood, one reading as fast as it can and one slowly: lines printed plus
// lines missed against lines written, and Tavrix's memory per follower.
// Usage: bench_viewers [FLOOD_SECONDS=30] [FOLLOW_LINES=7500000]
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/usage.h"
#include "platform/sessions.h"
#include "terminals/sessionoutput.h"
#include "terminals/sessionviewers.h"

namespace {

using Steady = std::chrono::steady_clock;
constexpr const char* kStopWord = "flood over";

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch())
      .count();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return CpuSecondsOf(u);
}

// The CPU seconds of this process's thread of that name so far.
double ThreadCpuSeconds(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name)
      continue;
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0, value = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15)
        ticks += (value = std::stoull(field));
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0;
}

// A viewer in a process of its own, made before Tavrix's threads: it holds one end of a socket
// and, at its end, reports on a pipe.
struct Client {
  int tavrixEnd = -1;
  int report = -1;
  pid_t pid = -1;
};

struct AttachReport {
  int64_t sawStopNs = 0;  // when its screen first showed the stop word
  uint64_t bytes = 0;
};

struct FollowReport {
  uint64_t lines = 0, missed = 0, bytes = 0;
};

[[noreturn]] void AttachedViewer(int socket, int report) {
  std::string size = "25 80";
  std::string frame{kViewerSize, 0, static_cast<char>(size.size())};
  frame += size;
  if (send(socket, frame.data(), frame.size(), MSG_NOSIGNAL) < 0)
    _exit(1);
  SessionScreen screen;
  AttachReport r;
  char buffer[65536];
  for (ssize_t n; (n = read(socket, buffer, sizeof buffer)) > 0;) {
    r.bytes += static_cast<uint64_t>(n);
    if (r.sawStopNs)
      continue;
    screen.Feed(buffer, static_cast<size_t>(n));
    if (screen.ScreenText().find(kStopWord) != std::string::npos)
      r.sawStopNs = NowNs();
  }
  if (write(report, &r, sizeof r) != sizeof r)
    _exit(1);
  _exit(0);
}

[[noreturn]] void Follower(int socket, int report, bool slow) {
  FollowReport r;
  std::string line;
  char buffer[65536];
  for (ssize_t n; (n = read(socket, buffer, slow ? 4096 : sizeof buffer)) > 0;) {
    r.bytes += static_cast<uint64_t>(n);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      unsigned long long missed = 0;
      if (sscanf(line.c_str(), "[... %llu lines missed ...]", &missed) == 1)
        r.missed += missed;
      else
        ++r.lines;
      line.clear();
    }
    if (slow)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (write(report, &r, sizeof r) != sizeof r)
    _exit(1);
  _exit(0);
}

Client Spawn(int kind) {  // 0 attached, 1 fast follower, 2 slow follower
  int pair[2], pipeFds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 || pipe(pipeFds) != 0)
    exit(1);
  Client c;
  c.pid = fork();
  if (c.pid == 0) {
    // Only its own ends: another viewer's socket held here would never see its end.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != pair[1] && fd != pipeFds[1])
        close(fd);
    if (kind == 0)
      AttachedViewer(pair[1], pipeFds[1]);
    Follower(pair[1], pipeFds[1], kind == 2);
  }
  close(pair[1]);
  close(pipeFds[1]);
  c.tavrixEnd = pair[0];
  c.report = pipeFds[0];
  return c;
}

template <typename Report>
Report Collect(const Client& c) {
  Report r{};
  if (read(c.report, &r, sizeof r) != sizeof r)
    fprintf(stderr, "a viewer did not report\n");
  close(c.report);
  waitpid(c.pid, nullptr, 0);
  return r;
}

struct Session {
  SessionStart start;
  RunHandle run = 0;
};

Session Start(const std::string& command) {
  STARTDATA data;
  data.PgmName = "/bin/sh";
  data.PgmInputs = " /c " + command;
  data.viaCommandProcessor = true;
  Session s;
  s.start = RealSessionManager()->Start(data, "");
  s.run = AdoptSessionOutput(s.start.output, s.start.hold, s.start.outputIsTerminal, {"", 0});
  HoldRun(s.run);
  return s;
}

void End(const Session& s) {
  while (kill(static_cast<pid_t>(s.start.processId), 0) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EndSessionOutput(s.run);
  WaitForKeptRuns();
  ReleaseRun(s.run);
}

struct FloodFigures {
  double cpu;         // Tavrix's CPU seconds a second of flood
  double viewersCpu;  // of them, its viewers' thread
  double behindMs;    // the slowest viewer, after Tavrix's screen showed the stop
};

FloodFigures Flood(const std::string& job, int seconds, std::vector<Client> viewers) {
  Session s = Start("timeout " + std::to_string(seconds) + " sh -c '" + job + "'; echo " +
                    kStopWord + "; sleep 2");
  for (const Client& c : viewers)
    AttachViewer(s.run, c.tavrixEnd);
  double cpu0 = CpuSeconds(), viewers0 = ThreadCpuSeconds(kViewerThreadName);
  int64_t shownNs = 0;
  while (!shownNs) {
    if (RunScreenText(s.run).find(kStopWord) != std::string::npos)
      shownNs = NowNs();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  double cpu = (CpuSeconds() - cpu0) / seconds;
  double viewersCpu = (ThreadCpuSeconds(kViewerThreadName) - viewers0) / seconds;
  End(s);
  double behind = 0;
  for (const Client& c : viewers) {
    AttachReport r = Collect<AttachReport>(c);
    behind = std::max(behind, r.sawStopNs ? static_cast<double>(r.sawStopNs - shownNs) / 1e6 : 1e9);
  }
  return FloodFigures{cpu, viewersCpu, behind};
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 30;
  long lines = argc > 2 ? atol(argv[2]) : 7500000;
  const int counts[] = {0, 1, 4};
  const char* floods[] = {"yes", "yes | cat -n"};
  // Every viewer process is made now, before any thread of Tavrix's runs.
  std::vector<std::vector<Client>> attached;
  for (int f = 0; f < 2; ++f)
    for (int count : counts) {
      attached.emplace_back();
      for (int i = 0; i < count; ++i)
        attached.back().push_back(Spawn(0));
    }
  std::vector<Client> followers;
  for (int i = 0; i < 8; ++i)
    followers.push_back(Spawn(i % 2 == 0 ? 1 : 2));

  char tmpl[] = "/tmp/tvxviewers.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::filesystem::current_path(dir);
  printf(
      "attached viewers of a %d s flood (Tavrix's CPU in cores; the viewer behind after the "
      "flood):\n",
      seconds);
  size_t next = 0;
  for (const char* job : floods) {
    for (int count : counts) {
      FloodFigures f = Flood(job, seconds, attached[next++]);
      if (count == 0) {
        printf("  %-13s no viewer:  %.3f cores in all\n", job, f.cpu);
      } else {
        // The reader's share does not depend on the viewers; the viewers' thread's does.
        printf(
            "  %-13s %d viewer%s: %.3f cores in all, the viewers' thread %.4f a viewer (target "
            "under 0.2), behind %.0f ms\n",
            job, count, count == 1 ? " " : "s", f.cpu, f.viewersCpu / count, f.behindMs);
      }
    }
  }

  std::string seq = "seq 1 " + std::to_string(lines);
  printf("followers of %s (%.0f MB):\n", seq.c_str(), static_cast<double>(lines) * 7.9 / 1e6);
  malloc_trim(0);
  double peakNone = ResidentKiB(), peakWith = 0;
  {
    Session s = Start(seq);
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done) {
        peakNone = std::max(peakNone, ResidentKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    End(s);
    done = true;
    watch.join();
  }
  malloc_trim(0);
  peakWith = ResidentKiB();
  {
    Session s = Start("while [ ! -e go ]; do sleep 0.05; done; " + seq);
    for (const Client& c : followers)
      FollowTranscript(s.run, c.tavrixEnd, -1);
    std::ofstream("go").close();
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done) {
        peakWith = std::max(peakWith, ResidentKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    End(s);
    done = true;
    watch.join();
  }
  for (size_t i = 0; i < followers.size(); ++i) {
    FollowReport r = Collect<FollowReport>(followers[i]);
    if (i < 2)
      printf("  %s follower: %llu printed + %llu missed = %llu of %ld lines written\n",
             i == 0 ? "fast" : "slow", static_cast<unsigned long long>(r.lines),
             static_cast<unsigned long long>(r.missed),
             static_cast<unsigned long long>(r.lines + r.missed), lines);
  }
  printf(
      "  Tavrix's peak memory: %.0f KiB without followers, %.0f KiB with %zu: %.0f KiB a "
      "follower\n",
      peakNone, peakWith, followers.size(),
      (peakWith - peakNone) / static_cast<double>(followers.size()));
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  fflush(stdout);
  _exit(0);
}
