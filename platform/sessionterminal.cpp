#include "platform/sessionterminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/sessionterminalpool.h"

namespace {

// Below this many above the spare, every start counts the open descriptors.
constexpr long kCountMargin = 256;
constexpr long kStartsPerCount = 64;

bool OpenPseudoTerminal(SessionTerminal& t) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0)
    return false;
  char name[128];
  winsize size{};
  size.ws_row = kSessionRows;
  size.ws_col = kSessionCols;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      ioctl(master, TIOCSWINSZ, &size) != 0) {
    close(master);
    return false;
  }
  // Never Tavrix's controlling terminal; the child opens its own descriptor of it.
  int hold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (hold < 0) {
    close(master);
    return false;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  NoteFreshTerminal(master);
  t.master = master;
  t.hold = hold;
  t.slavePath = name;
  return true;
}

bool OpenPipe(SessionTerminal& t) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  t.master = fds[0];
  t.pipeWrite = fds[1];
  return true;
}

}  // namespace

long FreeDescriptors() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  DIR* dir = opendir("/proc/self/fd");
  // Not even the listing's own descriptor; without /proc nothing can be counted or refused.
  if (!dir)
    return errno == EMFILE || errno == ENFILE ? 0 : 1L << 30;
  long open = -1;  // the listing's own
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.')
      ++open;
  closedir(dir);
  if (limit.rlim_cur == RLIM_INFINITY)
    return 1L << 30;
  return static_cast<long>(limit.rlim_cur) - open;
}

bool OpenSessionTerminal(SessionTerminal& terminal, bool pseudoTerminal) {
  // Each running session holds two descriptors here: a few hundred pass the usual soft limit.
  static const bool raised = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
      return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }();
  (void)raised;
  terminal = SessionTerminal{};
  // Starts side by side count and open one at a time, so that together they keep the spare.
  // Counting lists every open descriptor: far from the limit it is done once in a while, each
  // start in between taken to use its two.
  static std::mutex counting;
  static long free = 0;
  static long startsSinceCount = 0;
  static rlim_t countedUnder = 0;
  std::lock_guard<std::mutex> lock(counting);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Far from the limit, again only once the starts since could have used a good part of what
  // was free: the listing grows with every open descriptor, the kept terminals too.
  if (free < kSpareDescriptors + kCountMargin ||
      startsSinceCount >= std::max<long>(kStartsPerCount, free / 8) ||
      limit.rlim_cur != countedUnder) {
    free = FreeDescriptors();
    startsSinceCount = 0;
    countedUnder = limit.rlim_cur;
  }
  // A kept terminal is one descriptor open already, its hold the one more.
  if (pseudoTerminal && free >= kSpareDescriptors + 1 && TakePooledTerminal(terminal)) {
    free -= 1;
    ++startsSinceCount;
    return true;
  }
  if (free < kSpareDescriptors + 2)
    return false;
  if (!(pseudoTerminal && OpenPseudoTerminal(terminal)) && !OpenPipe(terminal))
    return false;
  free -= 2;
  ++startsSinceCount;
  return true;
}

void CloseChildSide(SessionTerminal& terminal) {
  if (terminal.pipeWrite >= 0)
    close(terminal.pipeWrite);
  terminal.pipeWrite = -1;
}

void CloseSessionTerminal(SessionTerminal& terminal) {
  CloseChildSide(terminal);
  if (terminal.hold >= 0)
    close(terminal.hold);
  terminal.hold = -1;
  if (terminal.master >= 0)
    close(terminal.master);
  terminal.master = -1;
}
