// The machine's own limit for starting programs: posix_spawn of /bin/true in batches, then
// waitpid of the batch, from one thread and from one thread per core at once. Prints two lines
// "spawn one thread: R" and "spawn all N cores: R", R in starts a second.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kBatch = 100;

// Starts and reaps `count` programs in batches; false when a start fails.
bool SpawnBatches(int count) {
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  std::vector<pid_t> batch;
  batch.reserve(kBatch);
  for (int done = 0; done < count; done += kBatch) {
    batch.clear();
    for (int i = 0; i < kBatch && done + i < count; ++i) {
      pid_t pid;
      if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0) return false;
      batch.push_back(pid);
    }
    for (pid_t pid : batch) waitpid(pid, nullptr, 0);
  }
  return true;
}

double Rate(int threads, int perThread) {
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  std::vector<char> ok(threads, 0);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] { ok[t] = SpawnBatches(perThread); });
  for (auto& w : workers) w.join();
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
  if (cores < 1) cores = 1;
  Rate(1, kBatch);  // warm the page cache and the allocator
  std::printf("spawn one thread: %.0f\n", Rate(1, count));
  std::printf("spawn all %d cores: %.0f\n", cores, Rate(cores, count));
  return 0;
}
