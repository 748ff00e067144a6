#include "platform/npipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/critsec.h"
#include "platform/paths.h"
#include "platform/runtimedir.h"

namespace {

constexpr int kBacklog = 16;
// A client that stops reading cannot hold the server for longer than this.
constexpr int kSendTimeoutSeconds = 10;

std::mutex pipesMutex;
std::string& createdPath = *new std::string;  // our socket, removed when the process ends
std::map<HPIPE, int>& connected = *new std::map<HPIPE, int>;  // listening socket -> client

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

int ClientOf(HPIPE pipe) {
  std::lock_guard<std::mutex> lock(pipesMutex);
  auto it = connected.find(pipe);
  return it == connected.end() ? -1 : it->second;
}

}  // namespace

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
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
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
  return 0;
}

void ReleasePipeNames() {
  std::lock_guard<std::mutex> lock(pipesMutex);
  if (!createdPath.empty()) unlink(createdPath.c_str());
}

uint16_t DosConnectNPipe(HPIPE pipe) {
  WaitOutsideLock unlocked;
  for (;;) {
    int client = accept4(pipe, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return ERROR_BAD_PIPE;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(client);  // another user's program has no business here
      continue;
    }
    timeval timeout{kSendTimeoutSeconds, 0};
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::lock_guard<std::mutex> lock(pipesMutex);
    connected[pipe] = client;
    return 0;
  }
}

uint16_t DosRead(HPIPE pipe, void* buffer, uint32_t size, uint32_t& bytesRead) {
  bytesRead = 0;
  int client = ClientOf(pipe);
  if (client < 0) return ERROR_PIPE_NOT_CONNECTED;
  WaitOutsideLock unlocked;
  ssize_t n;
  do {
    n = recv(client, buffer, size, MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == ECONNRESET || errno == EPIPE ? ERROR_BROKEN_PIPE : ERROR_BAD_PIPE;
  if (static_cast<size_t>(n) > size) {
    bytesRead = size;
    return ERROR_MORE_DATA;
  }
  bytesRead = static_cast<uint32_t>(n);
  return 0;
}

uint16_t DosWrite(HPIPE pipe, const void* buffer, uint32_t size, uint32_t& bytesWritten) {
  bytesWritten = 0;
  int client = ClientOf(pipe);
  if (client < 0) return ERROR_PIPE_NOT_CONNECTED;
  WaitOutsideLock unlocked;
  ssize_t n;
  do {
    n = send(client, buffer, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EPIPE || errno == ECONNRESET) return ERROR_BROKEN_PIPE;
    return errno == EAGAIN ? ERROR_PIPE_BUSY : ERROR_BAD_PIPE;
  }
  bytesWritten = static_cast<uint32_t>(n);
  return 0;
}

uint16_t DosWriteWithHandle(HPIPE pipe, const void* buffer, uint32_t size, int handle,
                            uint32_t& bytesWritten) {
  bytesWritten = 0;
  int client = ClientOf(pipe);
  if (client < 0) return ERROR_PIPE_NOT_CONNECTED;
  iovec part{const_cast<void*>(buffer), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &handle, sizeof(int));
  WaitOutsideLock unlocked;
  ssize_t n;
  do {
    n = sendmsg(client, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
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
  auto it = connected.find(pipe);
  if (it == connected.end()) return ERROR_PIPE_NOT_CONNECTED;
  close(it->second);
  connected.erase(it);
  return 0;
}

uint16_t DosClose(HPIPE pipe) {
  DosDisConnectNPipe(pipe);
  return close(pipe) == 0 ? 0 : ERROR_BAD_PIPE;
}

uint16_t PipeOpenClient(const std::string& name, uint32_t timeoutMs, int& fd) {
  sockaddr_un addr;
  if (!MakeAddress(PipePath(name), addr)) return ERROR_FILE_NOT_FOUND;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return ERROR_BAD_PIPE;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return 0;
    int err = errno;
    close(fd);
    fd = -1;
    if (err != EAGAIN) return ERROR_FILE_NOT_FOUND;
    if (std::chrono::steady_clock::now() >= deadline) return ERROR_PIPE_BUSY;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
