// The machine's own limit for starting programs: posix_spawn of /bin/true in batches, then
// waitpid of the batch, from one thread and from one thread per core at once. Prints two lines
// "spawn one thread: R" and "spawn all N cores: R", R in starts a second. Then the same from one
// thread with a pseudo-terminal for each program, as a session gets, and the starting thread's
// own CPU per start with and without: "terminal each: R, C us CPU a start (without: P us)".
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "bench/usage.h"

extern char** environ;

namespace {

constexpr int kBatch = 100;

// Starts one program on a pseudo-terminal of its own; its master side, -1 when that failed.
int SpawnOnTerminal(pid_t& pid, char** argv) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[64];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, name, O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  int err = posix_spawn(&pid, "/bin/true", &actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err == 0)
    return master;
  close(master);
  return -1;
}

// Starts and reaps `count` programs in batches; false when a start fails.
bool SpawnBatches(int count, bool terminals = false) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  std::vector<pid_t> batch;
  std::vector<int> masters;
  batch.reserve(kBatch);
  for (int done = 0; done < count; done += kBatch) {
    batch.clear();
    for (int i = 0; i < kBatch && done + i < count; ++i) {
      pid_t pid;
      if (terminals) {
        int master = SpawnOnTerminal(pid, argv);
        if (master < 0)
          return false;
        masters.push_back(master);
      } else if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) {
        return false;
      }
      batch.push_back(pid);
    }
    for (pid_t pid : batch)
      waitpid(pid, nullptr, 0);
    for (int master : masters)
      close(master);
    masters.clear();
  }
  return true;
}

double ThreadCpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_THREAD, &use);
  return CpuSecondsOf(use);
}

// Starts a second from this thread, and its own CPU per start in microseconds.
std::pair<double, double> OneThread(int count, bool terminals) {
  double cpu0 = ThreadCpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  if (!SpawnBatches(count, terminals)) {
    std::fprintf(stderr, "a start of /bin/true failed\n");
    std::exit(1);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {count / seconds, (ThreadCpuSeconds() - cpu0) / count * 1e6};
}

double Rate(int threads, int perThread) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  std::vector<char> ok(static_cast<size_t>(threads), 0);
  for (char& good : ok)
    workers.emplace_back([&slot = good, perThread] { slot = SpawnBatches(perThread); });
  for (auto& w : workers)
    w.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (char good : ok)
    if (!good) {
      std::fprintf(stderr, "posix_spawn of /bin/true failed\n");
      std::exit(1);
    }
  return threads * perThread / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 3000;
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  if (cores < 1)
    cores = 1;
  Rate(1, kBatch);  // warm the page cache and the allocator
  std::printf("spawn one thread: %.0f\n", Rate(1, count));
  std::printf("spawn all %d cores: %.0f\n", cores, Rate(cores, count));
  auto plain = OneThread(count, false);
  auto terminal = OneThread(count, true);
  std::printf("terminal each: %.0f, %.0f us CPU a start (without: %.0f us)\n", terminal.first,
              terminal.second, plain.second);
  return 0;
}
