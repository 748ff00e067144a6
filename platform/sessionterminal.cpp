#include "platform/sessionterminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/sessionterminalpool.h"

namespace {

// Below this many above the spare, every start counts the open descriptors.
constexpr long kCountMargin = 256;
constexpr long kStartsPerCount = 64;
// Pseudo-terminals that terminals made ahead leave to the system's other programs.
constexpr long kSparePseudoTerminals = 64;

long ReadLong(const char* path) {
  FILE* file = fopen(path, "re");
  if (!file)
    return -1;
  long value = -1;
  if (fscanf(file, "%ld", &value) != 1)
    value = -1;
  fclose(file);
  return value;
}

// A new pseudo-terminal of 80 x 25, its reading side non-blocking, and a hold on its other
// side (never Tavrix's controlling terminal; the child opens its own descriptor of it).
bool OpenPseudoTerminal(int& master, int& hold, char* name, size_t nameSize) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0)
    return false;
  winsize size{};
  size.ws_row = kSessionRows;
  size.ws_col = kSessionCols;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, nameSize) != 0 ||
      ioctl(master, TIOCSWINSZ, &size) != 0 ||
      (hold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    close(master);
    return false;
  }
  return true;
}

bool OpenPseudoTerminal(SessionTerminal& t) {
  char name[64];
  if (!OpenPseudoTerminal(t.master, t.hold, name, sizeof name))
    return false;
  NoteFreshTerminal(t.master, name);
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

long SessionDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  return limit.rlim_max == RLIM_INFINITY ? 1L << 30 : static_cast<long>(limit.rlim_max);
}

long FreePseudoTerminals() {
  long max = ReadLong("/proc/sys/kernel/pty/max");
  long used = ReadLong("/proc/sys/kernel/pty/nr");
  if (max < 0 || used < 0)
    return 1L << 30;
  return std::max(max - used, 0L);
}

namespace {

// Takes `count` descriptors from what is free (gives them back when negative); false when that
// would leave fewer than the spare. Starts side by side reserve one at a time, so that together
// they keep it. Counting lists every open descriptor: far from the limit it is done once in a
// while, each start in between taken to use what it reserved.
bool ReserveDescriptors(long count) {
  static Mutex counting TVX_ACQUIRED_AFTER(processLock);
  static long free TVX_GUARDED_BY(counting) = 0;
  static long startsSinceCount TVX_GUARDED_BY(counting) = 0;
  static rlim_t countedUnder TVX_GUARDED_BY(counting) = 0;
  MutexLock lock(counting);
  if (count < 0) {
    free -= count;
    return true;
  }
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
  if (free < kSpareDescriptors + count)
    return false;
  free -= count;
  ++startsSinceCount;
  return true;
}

TerminalOpened Opened() {
  NoteTerminalTaken();
  return TerminalOpened::kOpened;
}

}  // namespace

TerminalOpened OpenSessionTerminal(SessionTerminal& terminal, bool pseudoTerminal) {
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
  TerminalOpened none = TerminalsOut() != 0 ? TerminalOpened::kWait : TerminalOpened::kNone;
  // A kept terminal is one descriptor open already, its hold the one more; a fresh one two.
  // Kept terminals that hold the descriptors their holds would need give them up.
  bool reserved = false;
  while (pseudoTerminal && PooledTerminals() != 0 && !(reserved = ReserveDescriptors(1)) &&
         CloseOnePooledTerminal())
    ReserveDescriptors(-1);
  if (reserved) {
    if (TakePooledTerminal(terminal))
      return Opened();
    ReserveDescriptors(-1);
  }
  if (!ReserveDescriptors(2))
    return none;
  if (pseudoTerminal && OpenPseudoTerminal(terminal))
    return Opened();
  // Every pseudo-terminal is taken: Tavrix's own come back as their sessions end.
  if (pseudoTerminal && none == TerminalOpened::kWait &&
      (errno == ENOSPC || errno == EAGAIN || errno == EMFILE || errno == ENFILE)) {
    ReserveDescriptors(-2);
    return none;
  }
  if (OpenPipe(terminal))
    return Opened();
  ReserveDescriptors(-2);
  return none;
}

void ReadySessionTerminals(size_t starts) {
  size_t wanted = TerminalsToReady(starts);
  if (wanted == 0)
    return;
  // A kept terminal holds one descriptor until its start opens the hold, the second: what
  // is made ahead is never more than leaves two for each of them beside the spare.
  long room = std::min((FreeDescriptors() - kSpareDescriptors) / 2,
                       FreePseudoTerminals() - kSparePseudoTerminals);
  wanted = std::min(wanted, static_cast<size_t>(std::max(room, 0L)));
  for (size_t i = 0; i < wanted; ++i) {
    if (!ReserveDescriptors(2))
      return;
    int master, hold;
    char name[64];
    bool opened = OpenPseudoTerminal(master, hold, name, sizeof name);
    // Closed again at once: the pool takes only a terminal whose other side nobody holds.
    if (opened)
      close(hold);
    ReserveDescriptors(opened ? -1 : -2);
    if (!opened)
      return;
    AddReadyTerminal(master, name);
  }
}

void CloseChildSide(SessionTerminal& terminal) {
  if (terminal.pipeWrite >= 0)
    close(terminal.pipeWrite);
  terminal.pipeWrite = -1;
}

void CloseSessionTerminal(SessionTerminal& terminal) {
  if (terminal.master >= 0)
    NoteTerminalGivenBack();
  CloseChildSide(terminal);
  if (terminal.hold >= 0)
    close(terminal.hold);
  terminal.hold = -1;
  if (terminal.master >= 0)
    close(terminal.master);
  terminal.master = -1;
}
