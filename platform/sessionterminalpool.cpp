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
#include <mutex>
#include <new>
#include <vector>

#include "platform/clock.h"

namespace {

std::mutex poolMutex;
std::vector<int>& idle = *new std::vector<int>;  // masters, last returned last
// Starts on a pseudo-terminal in this minute and the one before: what the pool keeps.
long minute = -1;
size_t startsThisMinute = 0, startsLastMinute = 0;
bool haveFresh = false;
termios freshSettings{};
mode_t freshMode = 0;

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

size_t Wanted() {
  return std::max(startsThisMinute, startsLastMinute);
}

// Closes what the pool keeps beyond `keep`; caller holds poolMutex.
void CloseBeyond(size_t keep) {
  if (idle.size() <= keep)
    return;
  auto end = idle.end() - static_cast<long>(keep);
  for (auto it = idle.begin(); it != end; ++it)
    close(*it);
  idle.erase(idle.begin(), end);
}

// Everything a session can leave behind on its terminal, undone; false at any doubt.
bool Reset(int master, int& hold, char* path, size_t pathSize) {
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
  if (ptsname_r(master, path, pathSize) != 0)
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
      fstat(hold, &st) != 0 || st.st_uid != getuid() || (st.st_mode & 07777) != freshMode)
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
    int master;
    {
      std::lock_guard<std::mutex> lock(poolMutex);
      RollMinute();
      if (idle.empty() || !haveFresh)
        return false;
      master = idle.back();
      idle.pop_back();
      ++startsThisMinute;
    }
    int hold = -1;
    char path[64];
    if (Reset(master, hold, path, sizeof path)) {
      terminal.master = master;
      terminal.hold = hold;
      terminal.slavePath = path;
      return true;
    }
    if (hold >= 0)
      close(hold);
    close(master);
    std::lock_guard<std::mutex> lock(poolMutex);
    --startsThisMinute;  // a fresh one is counted instead
  }
}

void NoteFreshTerminal(int master) {
  std::lock_guard<std::mutex> lock(poolMutex);
  RollMinute();
  ++startsThisMinute;
  if (haveFresh)
    return;
  char path[64];
  struct stat st {};
  if (tcgetattr(master, &freshSettings) != 0 || ptsname_r(master, path, sizeof path) != 0 ||
      stat(path, &st) != 0)
    return;
  freshMode = st.st_mode & 07777;
  haveFresh = true;
}

void ReturnPooledTerminal(int master) {
  if (master < 0)
    return;
  std::lock_guard<std::mutex> lock(poolMutex);
  RollMinute();
  if (!haveFresh || idle.size() >= Wanted()) {
    close(master);
    return;
  }
  try {
    idle.push_back(master);
  } catch (const std::bad_alloc&) {
    close(master);
  }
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
  CloseBeyond(startsThisMinute);
}

size_t PooledTerminals() {
  std::lock_guard<std::mutex> lock(poolMutex);
  return idle.size();
}
