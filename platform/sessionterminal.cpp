#include "platform/sessionterminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool OpenPseudoTerminal(SessionTerminal& t) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];
  winsize size{};
  size.ws_row = kSessionRows;
  size.ws_col = kSessionCols;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      ioctl(master, TIOCSWINSZ, &size) != 0) {
    close(master);
    return false;
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  t.master = master;
  t.slavePath = name;
  return true;
}

bool OpenPipe(SessionTerminal& t) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  t.master = fds[0];
  t.pipeWrite = fds[1];
  return true;
}

}  // namespace

bool OpenSessionTerminal(SessionTerminal& terminal, bool pseudoTerminal) {
  // Each running session holds a descriptor here: a thousand of them pass the usual soft limit.
  static const bool raised = [] {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }();
  (void)raised;
  terminal = SessionTerminal{};
  return (pseudoTerminal && OpenPseudoTerminal(terminal)) || OpenPipe(terminal);
}

void CloseChildSide(SessionTerminal& terminal) {
  if (terminal.pipeWrite >= 0) close(terminal.pipeWrite);
  terminal.pipeWrite = -1;
}

void CloseSessionTerminal(SessionTerminal& terminal) {
  CloseChildSide(terminal);
  if (terminal.master >= 0) close(terminal.master);
  terminal.master = -1;
}
