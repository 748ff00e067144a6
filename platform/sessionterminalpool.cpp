#include "platform/sessionterminalpool.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/clock.h"

Mutex poolMutex;

namespace {

struct Kept {
  int master;
  unsigned number;  // of its other side, /dev/pts/N, as the C library names it: never changes
};

std::vector<Kept>& idle TVX_GUARDED_BY(poolMutex) = *new std::vector<Kept>;  // last returned last
// Starts on a pseudo-terminal in this minute and the one before: what the pool keeps.
long minute TVX_GUARDED_BY(poolMutex) = -1;
size_t startsThisMinute TVX_GUARDED_BY(poolMutex) = 0;
size_t startsLastMinute TVX_GUARDED_BY(poolMutex) = 0;
// Terminals opened ahead for the starts of readyMinute: kept until that minute has passed.
long readyMinute TVX_GUARDED_BY(poolMutex) = -1;
size_t readyStarts TVX_GUARDED_BY(poolMutex) = 0;
// The starts due in needMinute, told before it.
long needMinute TVX_GUARDED_BY(poolMutex) = -1;
size_t needNext TVX_GUARDED_BY(poolMutex) = 0;

// What a fresh terminal is, which every reused one is set back to.
struct FreshTerminal {
  termios settings;
  mode_t mode;
};
bool haveFresh TVX_GUARDED_BY(poolMutex) = false;
FreshTerminal fresh TVX_GUARDED_BY(poolMutex){};
const uid_t owner = getuid();
uint64_t givenBack TVX_GUARDED_BY(poolMutex) = 0;
size_t terminalsOut TVX_GUARDED_BY(poolMutex) = 0;
// Never destroyed: starts may wait on it until the process ends.
std::condition_variable& gaveBack = *new std::condition_variable;

void CountGivenBack() TVX_REQUIRES(poolMutex) {
  if (terminalsOut > 0)
    --terminalsOut;
  ++givenBack;
  gaveBack.notify_all();
}

// The wall clock's: a minute's starts come together just after its boundary.
long CurrentMinute() {
  return static_cast<long>(DosGetEpochSeconds() / 60);
}

void RollMinute() TVX_REQUIRES(poolMutex) {
  long now = CurrentMinute();
  if (now == minute)
    return;
  startsLastMinute = now == minute + 1 ? startsThisMinute : 0;
  startsThisMinute = 0;
  minute = now;
}

// Once the next minute's starts are told, the pool keeps what they need and gives the rest
// back; before that, what the busier of this minute and the last one started.
size_t Wanted() TVX_REQUIRES(poolMutex) {
  if (needMinute == minute + 1)
    return needNext;
  size_t wanted = std::max(startsThisMinute, startsLastMinute);
  return minute <= readyMinute ? std::max(wanted, readyStarts) : wanted;
}

// Closes what the pool keeps beyond `keep`.
void CloseBeyond(size_t keep) TVX_REQUIRES(poolMutex) {
  if (idle.size() <= keep)
    return;
  auto end = idle.end() - static_cast<long>(keep);
  for (auto it = idle.begin(); it != end; ++it)
    close(it->master);
  idle.erase(idle.begin(), end);
  ++givenBack;
  gaveBack.notify_all();
}

// Everything a session can leave behind on its terminal, undone; false at any doubt.
bool Reset(int master, int& hold, const char* path, const FreshTerminal& wanted) {
  pollfd other{master, POLLIN, 0};
  // The other side still open somewhere (a leftover of the session, or someone who opened
  // it by name): that holder could read the next session's keys.
  if (poll(&other, 1, 0) != 1 || !(other.revents & POLLHUP))
    return false;
  pid_t session = 0;
  // Still some session's controlling terminal: the next child could not take it.
  if (ioctl(master, TIOCGSID, &session) == 0 || errno != ENOTTY)
    return false;
  int discipline = -1;
  if (ioctl(master, TIOCGETD, &discipline) != 0 || discipline != N_TTY)
    return false;
  winsize size{};
  size.ws_row = kSessionRows;
  size.ws_col = kSessionCols;
  if (tcflush(master, TCIOFLUSH) != 0 || tcsetattr(master, TCSANOW, &wanted.settings) != 0 ||
      ioctl(master, TIOCSWINSZ, &size) != 0)
    return false;
  hold = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (hold < 0)
    return false;
  struct stat st {};
  // A session may have made its terminal exclusive, stopped its output or opened it to others.
  if (ioctl(hold, TIOCNXCL) != 0 || tcflow(hold, TCOON) != 0 || tcflush(hold, TCIOFLUSH) != 0 ||
      fstat(hold, &st) != 0 || st.st_uid != owner || (st.st_mode & 07777) != wanted.mode)
    return false;
  int pending = -1;
  char byte;
  if (ioctl(hold, FIONREAD, &pending) != 0 || pending != 0)
    return false;
  return read(master, &byte, 1) < 0 && errno == EAGAIN;
}

}  // namespace

bool TakePooledTerminal(SessionTerminal& terminal) {
  for (;;) {
    Kept kept;
    FreshTerminal wanted;
    {
      MutexLock lock(poolMutex);
      RollMinute();
      if (idle.empty() || !haveFresh)
        return false;
      kept = idle.back();
      idle.pop_back();
      ++startsThisMinute;
      wanted = fresh;
    }
    int hold = -1;
    char path[32];
    snprintf(path, sizeof path, "/dev/pts/%u", kept.number);
    if (Reset(kept.master, hold, path, wanted)) {
      terminal.master = kept.master;
      terminal.hold = hold;
      terminal.slavePath = path;
      return true;
    }
    if (hold >= 0)
      close(hold);
    close(kept.master);
    MutexLock lock(poolMutex);
    --startsThisMinute;  // a fresh one is counted instead
  }
}

namespace {

void NoteFreshSettings(int master, const char* path) TVX_REQUIRES(poolMutex) {
  if (haveFresh)
    return;
  struct stat st {};
  if (tcgetattr(master, &fresh.settings) != 0 || stat(path, &st) != 0)
    return;
  fresh.mode = st.st_mode & 07777;
  haveFresh = true;
}

void Keep(int master) TVX_REQUIRES(poolMutex) {
  unsigned number = 0;
  if (!haveFresh || idle.size() >= Wanted() || ioctl(master, TIOCGPTN, &number) != 0) {
    close(master);
    return;
  }
  try {
    idle.push_back(Kept{master, number});
  } catch (const std::bad_alloc&) {
    close(master);
  }
}

}  // namespace

void NoteFreshTerminal(int master, const char* path) {
  MutexLock lock(poolMutex);
  RollMinute();
  ++startsThisMinute;
  NoteFreshSettings(master, path);
}

void ReturnPooledTerminal(int master) {
  if (master < 0)
    return;
  MutexLock lock(poolMutex);
  RollMinute();
  Keep(master);
  CountGivenBack();
}

size_t TerminalsToReady(size_t starts) {
  MutexLock lock(poolMutex);
  RollMinute();
  needMinute = minute + 1;
  needNext = starts;
  CloseBeyond(starts);
  // Terminals out come back as their sessions end, and are kept for these starts.
  size_t coming = idle.size() + terminalsOut;
  if (starts <= coming)
    return 0;
  readyMinute = minute + 1;
  readyStarts = starts;
  return starts - coming;
}

void AddReadyTerminal(int master, const char* path) {
  MutexLock lock(poolMutex);
  RollMinute();
  NoteFreshSettings(master, path);
  Keep(master);
}

bool CloseOnePooledTerminal() {
  MutexLock lock(poolMutex);
  if (idle.empty())
    return false;
  close(idle.front().master);
  idle.erase(idle.begin());
  return true;
}

void TrimTerminalPool() {
  MutexLock lock(poolMutex);
  RollMinute();
  CloseBeyond(Wanted());
}

void QuietTerminalPool() {
  MutexLock lock(poolMutex);
  RollMinute();
  startsLastMinute = 0;
  CloseBeyond(minute < readyMinute ? std::max(startsThisMinute, readyStarts) : startsThisMinute);
}

size_t PooledTerminals() {
  MutexLock lock(poolMutex);
  return idle.size();
}

uint64_t TerminalsGivenBack() {
  MutexLock lock(poolMutex);
  return givenBack;
}

void WaitForTerminalGivenBack(uint64_t seen, std::chrono::milliseconds most) {
  auto deadline = std::chrono::steady_clock::now() + most;
  MutexLock lock(poolMutex);
  while (givenBack == seen && lock.WaitUntil(gaveBack, deadline)) {
  }
}

void NoteTerminalTaken() {
  MutexLock lock(poolMutex);
  ++terminalsOut;
}

void NoteTerminalGivenBack() {
  MutexLock lock(poolMutex);
  CountGivenBack();
}

size_t TerminalsOut() {
  MutexLock lock(poolMutex);
  return terminalsOut;
}
