#include "platform/npipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/critsec.h"
#include "platform/paths.h"
#include "platform/runtimedir.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kBacklog = 16;
// Clients connected and not yet served; more wait in the listening socket's backlog.
constexpr size_t kMaxWaiting = 64;

std::atomic<int64_t> clientTimeoutMs{kPipeClientTimeoutMs};

struct Waiting {
  int fd;
  Steady::time_point since;
};

// A listening socket's clients: those waiting for their turn, and the one being served.
struct Clients {
  std::deque<Waiting> waiting;
  int current = -1;
  bool currentLate = false;  // it sent nothing in time; its first read says so
};

std::mutex pipesMutex;
std::string& createdPath = *new std::string;  // our socket, removed when the process ends
std::map<HPIPE, Clients>& clientsOf = *new std::map<HPIPE, Clients>;

Steady::duration ClientTimeout() { return std::chrono::milliseconds(clientTimeoutMs.load()); }

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

bool SomeoneListens(const sockaddr_un& addr) {
  int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool live = connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
              errno == EAGAIN;
  close(probe);
  return live;
}

int CurrentOf(HPIPE pipe, bool* late = nullptr) {
  std::lock_guard<std::mutex> lock(pipesMutex);
  auto it = clientsOf.find(pipe);
  if (it == clientsOf.end()) return -1;
  if (late) {
    *late = it->second.currentLate;
    it->second.currentLate = false;
  }
  return it->second.current;
}

// Milliseconds until the deadline for poll: 0 when it has passed.
int MsUntil(Steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

// Waits until the client is ready for the event or the deadline passes; false on the deadline.
bool WaitFor(int fd, short event, Steady::time_point deadline) {
  for (;;) {
    pollfd pfd{fd, event, 0};
    int n = poll(&pfd, 1, MsUntil(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let the call itself report the fault
  }
}

// Takes every client the backlog holds, up to the limit; others' programs are turned away.
void AcceptWaiting(int listener, Clients& clients) {
  while (clients.waiting.size() < kMaxWaiting) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);  // another user's program has no business here
      continue;
    }
    clients.waiting.push_back({fd, Steady::now()});
  }
}

}  // namespace

void SetPipeClientTimeout(std::chrono::milliseconds timeout) { clientTimeoutMs = timeout.count(); }

std::string PipePath(const std::string& name) {
  std::string dir = RuntimeDir();
  if (dir.empty()) return {};
  return dir + "/" + name.substr(name.find_last_of("\\/") + 1);
}

uint16_t DosCreateNPipe(const std::string& name, HPIPE& pipe, uint16_t, uint16_t, uint32_t,
                        uint32_t, uint32_t) {
  sockaddr_un addr;
  if (!MakeAddress(PipePath(name), addr)) return ERROR_BAD_PIPE;
  struct stat st;
  if (lstat(addr.sun_path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return ERROR_BAD_PIPE;
    if (SomeoneListens(addr)) return ERROR_PIPE_BUSY;
    unlink(addr.sun_path);  // stale: its server has gone
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ERROR_BAD_PIPE;
  mode_t old = umask(0177);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (bound != 0 || chmod(addr.sun_path, 0600) != 0 || listen(fd, kBacklog) != 0) {
    close(fd);
    return errno == EADDRINUSE ? ERROR_PIPE_BUSY : ERROR_BAD_PIPE;
  }
  pipe = fd;
  std::lock_guard<std::mutex> lock(pipesMutex);
  createdPath = addr.sun_path;
  clientsOf[fd] = Clients{};
  return 0;
}

void ReleasePipeNames() {
  std::lock_guard<std::mutex> lock(pipesMutex);
  if (!createdPath.empty()) unlink(createdPath.c_str());
}

// Every connected client is watched at once, and the first whose request has come (or who
// closed) is served; one that sends nothing in time is handed over late, so that the server
// drops it. Thus no client keeps the others from their turn.
uint16_t DosConnectNPipe(HPIPE pipe) {
  Clients local;
  {
    std::lock_guard<std::mutex> lock(pipesMutex);
    auto it = clientsOf.find(pipe);
    if (it == clientsOf.end()) return ERROR_BAD_PIPE;
    if (it->second.current >= 0) return ERROR_PIPE_BUSY;  // the last one was not disconnected
    std::swap(local.waiting, it->second.waiting);
  }
  WaitOutsideLock unlocked;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    bool listening = local.waiting.size() < kMaxWaiting;
    if (listening) fds.push_back({pipe, POLLIN, 0});
    Steady::time_point first = Steady::time_point::max();
    for (const Waiting& w : local.waiting) {
      fds.push_back({w.fd, POLLIN, 0});
      first = std::min(first, w.since + ClientTimeout());
    }
    int n = poll(fds.data(), fds.size(), first == Steady::time_point::max() ? -1 : MsUntil(first));
    if (n < 0 && errno != EINTR) {
      std::lock_guard<std::mutex> lock(pipesMutex);
      std::swap(clientsOf[pipe].waiting, local.waiting);
      return ERROR_BAD_PIPE;
    }
    auto now = Steady::now();
    size_t offset = listening ? 1 : 0;
    for (size_t i = 0; i < local.waiting.size(); ++i) {
      bool ready = fds[offset + i].revents != 0;
      bool late = !ready && now >= local.waiting[i].since + ClientTimeout();
      if (!ready && !late) continue;
      int fd = local.waiting[i].fd;
      local.waiting.erase(local.waiting.begin() + static_cast<std::ptrdiff_t>(i));
      std::lock_guard<std::mutex> lock(pipesMutex);
      Clients& clients = clientsOf[pipe];
      std::swap(clients.waiting, local.waiting);
      clients.current = fd;
      clients.currentLate = late;
      return 0;
    }
    if (listening && n > 0 && fds[0].revents != 0) AcceptWaiting(pipe, local);
  }
}

uint16_t DosRead(HPIPE pipe, void* buffer, uint32_t size, uint32_t& bytesRead) {
  bytesRead = 0;
  bool late = false;
  int client = CurrentOf(pipe, &late);
  if (client < 0) return ERROR_PIPE_NOT_CONNECTED;
  if (late) return ERROR_TIMEOUT;
  WaitOutsideLock unlocked;
  auto deadline = Steady::now() + ClientTimeout();
  ssize_t n;
  for (;;) {
    n = recv(client, buffer, size, MSG_TRUNC | MSG_DONTWAIT);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (!WaitFor(client, POLLIN, deadline)) return ERROR_TIMEOUT;
  }
  if (n < 0) return errno == ECONNRESET || errno == EPIPE ? ERROR_BROKEN_PIPE : ERROR_BAD_PIPE;
  if (static_cast<size_t>(n) > size) {
    bytesRead = size;
    return ERROR_MORE_DATA;
  }
  bytesRead = static_cast<uint32_t>(n);
  return 0;
}

uint16_t DosWrite(HPIPE pipe, const void* buffer, uint32_t size, uint32_t& bytesWritten) {
  return DosWriteWithHandle(pipe, buffer, size, -1, bytesWritten);
}

uint16_t DosWriteWithHandle(HPIPE pipe, const void* buffer, uint32_t size, int handle,
                            uint32_t& bytesWritten) {
  bytesWritten = 0;
  int client = CurrentOf(pipe);
  if (client < 0) return ERROR_PIPE_NOT_CONNECTED;
  iovec part{const_cast<void*>(buffer), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (handle >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &handle, sizeof(int));
  }
  WaitOutsideLock unlocked;
  auto deadline = Steady::now() + ClientTimeout();
  ssize_t n;
  for (;;) {
    n = sendmsg(client, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    if (!WaitFor(client, POLLOUT, deadline)) return ERROR_TIMEOUT;
  }
  if (n < 0) return errno == EPIPE || errno == ECONNRESET ? ERROR_BROKEN_PIPE : ERROR_BAD_PIPE;
  bytesWritten = static_cast<uint32_t>(n);
  return 0;
}

long PipeReceiveWithHandle(int fd, char* buffer, size_t size, int& handle) {
  handle = -1;
  iovec part{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  for (cmsghdr* h = CMSG_FIRSTHDR(&message); h; h = CMSG_NXTHDR(&message, h))
    if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS) memcpy(&handle, CMSG_DATA(h), sizeof(int));
  return n;
}

uint16_t DosDisConnectNPipe(HPIPE pipe) {
  std::lock_guard<std::mutex> lock(pipesMutex);
  auto it = clientsOf.find(pipe);
  if (it == clientsOf.end() || it->second.current < 0) return ERROR_PIPE_NOT_CONNECTED;
  close(it->second.current);
  it->second.current = -1;
  it->second.currentLate = false;
  return 0;
}

uint16_t DosClose(HPIPE pipe) {
  DosDisConnectNPipe(pipe);
  {
    std::lock_guard<std::mutex> lock(pipesMutex);
    auto it = clientsOf.find(pipe);
    if (it != clientsOf.end()) {
      for (const Waiting& w : it->second.waiting) close(w.fd);
      clientsOf.erase(it);
    }
  }
  return close(pipe) == 0 ? 0 : ERROR_BAD_PIPE;
}

uint16_t PipeOpenClient(const std::string& name, uint32_t timeoutMs, int& fd) {
  sockaddr_un addr;
  if (!MakeAddress(PipePath(name), addr)) return ERROR_FILE_NOT_FOUND;
  auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_BAD_PIPE;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
    int err = errno;
    close(fd);
    fd = -1;
    if (err != EAGAIN) return ERROR_FILE_NOT_FOUND;
    if (Steady::now() >= deadline) return ERROR_PIPE_BUSY;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
