// The platform library and the program share one C++ runtime: what the library throws reaches
// the program's handlers. (With a copy of the runtime in each, the program ends instead.)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sessions.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

rlim_t AddressSpaceBytes() {
  long pages = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld", &pages) != 1)
      pages = 0;
    fclose(f);
  }
  return static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE));
}

// Out of memory inside the library: the caller catches it and goes on allocating.
TEST(Runtime, AFailedAllocationInTheLibraryReachesTheCaller) {
  if (kSanitized)
    GTEST_SKIP() << "sanitizers reserve more address space than the limit leaves";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string word(64 << 20, 'x');  // one word: the library's copy of it cannot be made
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = AddressSpaceBytes() + (48 << 20);
    setrlimit(RLIMIT_AS, &limit);
    int code = 1;
    try {
      std::vector<std::string> words = SplitInputs(word);
      code = 2;  // it fit after all: the test proves nothing
    } catch (const std::bad_alloc&) {
      std::vector<std::string> after(1000, std::string(100, 'y'));
      code = after.back().size() == 100 && std::uncaught_exceptions() == 0 ? 0 : 3;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
