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
#include <mutex>
#include <new>
#include <vector>

#include "platform/clock.h"

namespace {

struct Kept {
  int master;
  unsigned number;  // of its other side, /dev/pts/N, as the C library names it: never changes
};

std::mutex poolMutex;
std::vector<Kept>& idle = *new std::vector<Kept>;  // last returned last
// Starts on a pseudo-terminal in this minute and the one before: what the pool keeps.
long minute = -1;
size_t startsThisMinute = 0, startsLastMinute = 0;
// Terminals opened ahead for the starts of readyMinute: kept until that minute has passed.
long readyMinute = -1;
size_t readyStarts = 0;
// The starts due in needMinute, told before it.
long needMinute = -1;
size_t needNext = 0;
bool haveFresh = false;
termios freshSettings{};
mode_t freshMode = 0;
const uid_t owner = getuid();
uint64_t givenBack = 0;
size_t terminalsOut = 0;
// Never destroyed: starts may wait on it until the process ends.
std::condition_variable& gaveBack = *new std::condition_variable;

// Caller holds poolMutex.
void CountGivenBack() {
  if (terminalsOut > 0)
    --terminalsOut;
  ++givenBack;
  gaveBack.notify_all();
}

// The wall clock's: a minute's starts come together just after its boundary.
long CurrentMinute() {
  return static_cast<long>(DosGetEpochSeconds() / 60);
}

// Caller holds poolMutex.
void RollMinute() {
  long now = CurrentMinute();
  if (now == minute)
    return;
  startsLastMinute = now == minute + 1 ? startsThisMinute : 0;
  startsThisMinute = 0;
  minute = now;
}

// Once the next minute's starts are told, the pool keeps what they need and gives the rest
// back; before that, what the busier of this minute and the last one started.
size_t Wanted() {
  if (needMinute == minute + 1)
    return needNext;
  size_t wanted = std::max(startsThisMinute, startsLastMinute);
  return minute <= readyMinute ? std::max(wanted, readyStarts) : wanted;
}

// Closes what the pool keeps beyond `keep`; caller holds poolMutex.
void CloseBeyond(size_t keep) {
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
bool Reset(int master, int& hold, const char* path) {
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
  if (tcflush(master, TCIOFLUSH) != 0 || tcsetattr(master, TCSANOW, &freshSettings) != 0 ||
      ioctl(master, TIOCSWINSZ, &size) != 0)
    return false;
  hold = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (hold < 0)
    return false;
  struct stat st {};
  // A session may have made its terminal exclusive, stopped its output or opened it to others.
  if (ioctl(hold, TIOCNXCL) != 0 || tcflow(hold, TCOON) != 0 || tcflush(hold, TCIOFLUSH) != 0 ||
      fstat(hold, &st) != 0 || st.st_uid != owner || (st.st_mode & 07777) != freshMode)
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
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      RollMinute();
      if (idle.empty() || !haveFresh)
        return false;
      kept = idle.back();
      idle.pop_back();
      ++startsThisMinute;
    }
    int hold = -1;
    char path[32];
    snprintf(path, sizeof path, "/dev/pts/%u", kept.number);
    if (Reset(kept.master, hold, path)) {
      terminal.master = kept.master;
      terminal.hold = hold;
      terminal.slavePath = path;
      return true;
    }
    if (hold >= 0)
      close(hold);
    close(kept.master);
    std::lock_guard<std::mutex> lock(poolMutex);
    --startsThisMinute;  // a fresh one is counted instead
  }
}

namespace {

// Caller holds poolMutex.
void NoteFreshSettings(int master, const char* path) {
  if (haveFresh)
    return;
  struct stat st {};
  if (tcgetattr(master, &freshSettings) != 0 || stat(path, &st) != 0)
    return;
  freshMode = st.st_mode & 07777;
  haveFresh = true;
}

// Caller holds poolMutex.
void Keep(int master) {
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
  std::lock_guard<std::mutex> lock(poolMutex);
  RollMinute();
  ++startsThisMinute;
  NoteFreshSettings(master, path);
}

void ReturnPooledTerminal(int master) {
  if (master < 0)
    return;
  std::lock_guard<std::mutex> lock(poolMutex);
  RollMinute();
  Keep(master);
  CountGivenBack();
}

size_t TerminalsToReady(size_t starts) {
  std::lock_guard<std::mutex> lock(poolMutex);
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
  std::lock_guard<std::mutex> lock(poolMutex);
  RollMinute();
  NoteFreshSettings(master, path);
  Keep(master);
}

bool CloseOnePooledTerminal() {
  std::lock_guard<std::mutex> lock(poolMutex);
  if (idle.empty())
    return false;
  close(idle.front().master);
  idle.erase(idle.begin());
  return true;
}

void TrimTerminalPool() {
  std::lock_guard<std::mutex> lock(poolMutex);
  RollMinute();
  CloseBeyond(Wanted());
}

void QuietTerminalPool() {
  std::lock_guard<std::mutex> lock(poolMutex);
  RollMinute();
  startsLastMinute = 0;
  CloseBeyond(minute < readyMinute ? std::max(startsThisMinute, readyStarts) : startsThisMinute);
}

size_t PooledTerminals() {
  std::lock_guard<std::mutex> lock(poolMutex);
  return idle.size();
}

uint64_t TerminalsGivenBack() {
  std::lock_guard<std::mutex> lock(poolMutex);
  return givenBack;
}

void WaitForTerminalGivenBack(uint64_t seen, std::chrono::milliseconds most) {
  std::unique_lock<std::mutex> lock(poolMutex);
  gaveBack.wait_for(lock, most, [seen] { return givenBack != seen; });
}

void NoteTerminalTaken() {
  std::lock_guard<std::mutex> lock(poolMutex);
  ++terminalsOut;
}

void NoteTerminalGivenBack() {
  std::lock_guard<std::mutex> lock(poolMutex);
  CountGivenBack();
}

size_t TerminalsOut() {
  std::lock_guard<std::mutex> lock(poolMutex);
  return terminalsOut;
}
