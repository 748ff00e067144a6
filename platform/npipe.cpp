#include "platform/npipe.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/critsec.h"
#include "platform/memory.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/runtimedir.h"

namespace {

using Steady = std::chrono::steady_clock;

constexpr int kBacklog = 16;
// Clients connected and not yet served; more wait in the listening socket's backlog.
constexpr size_t kMaxWaiting = 64;
// Served clients still taking their replies or closing; beyond it the oldest is dropped.
constexpr size_t kMaxClosing = 256;
// Bytes a client's socket holds on its way (the system's limit caps it).
constexpr int kClientSendBuffer = 1 << 20;
// Messages handed to the kernel in one call.
constexpr unsigned kMessagesPerSend = 64;

std::atomic<int64_t> clientTimeoutMs{kPipeClientTimeoutMs};

struct Waiting {
  int fd;
  Steady::time_point since;
};

// A reply the client's socket could not take yet, with the descriptor it hands over (a copy).
struct Message {
  std::string bytes;
  int handle = -1;
};

// A served client that has yet to take its replies and close; dropped at its deadline, which
// moves on each time it takes some.
struct Closing {
  int fd;
  Steady::time_point deadline;
  std::deque<Message> out;
  ReplySource source;    // what follows out, made as the client takes it
  std::string made;      // messages of the source, each with its NUL
  size_t sent = 0;       // of made
  int unread = INT_MAX;  // of what went, when it last took some
};

// A listening socket's clients: those waiting for their turn, the one being served, and those
// served that close in their own time.
struct Clients {
  std::deque<Waiting> waiting;
  int current = -1;
  bool currentLate = false;  // it sent nothing in time; its first read says so
  bool currentRead = false;  // its request is read: further reads do not wait
  bool currentClosed = false;
  std::deque<Message> currentOut;
  ReplySource currentSource;
};

// Over the pipes and their clients; taken after the process lock, or alone by the server while
// it waits outside it. The writers' locks come after it.
Mutex pipesMutex TVX_ACQUIRED_AFTER(processLock);
// Our socket, removed when the process ends.
std::string& createdPath TVX_GUARDED_BY(pipesMutex) = *new std::string;
std::map<HPIPE, Clients>& clientsOf TVX_GUARDED_BY(pipesMutex) = *new std::map<HPIPE, Clients>;
// Served clients dropped since the server last asked; the writers wake its connect to tell.
std::atomic<uint32_t> droppedClients{0};
int dropWake = -1;

Steady::duration ClientTimeout() {
  return std::chrono::milliseconds(clientTimeoutMs.load());
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  if (path.empty() || path.size() >= sizeof addr.sun_path)
    return false;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

bool SomeoneListens(const sockaddr_un& addr) {
  int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return false;
  bool live =
      connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  close(probe);
  return live;
}

// Milliseconds until the deadline for poll: 0 when it has passed.
int MsUntil(Steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), 1 << 30));
}

// Takes every client the backlog holds, up to the limit; others' programs are turned away.
void AcceptWaiting(int listener, std::deque<Waiting>& waiting) {
  while (waiting.size() < kMaxWaiting) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED)
        continue;
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
      close(fd);  // another user's program has no business here
      continue;
    }
    // Room for a long reply's messages: fewer wake-ups of the writer and of the client.
    int room = kClientSendBuffer;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    waiting.push_back({fd, Steady::now()});
  }
}

// One message without waiting: 0 sent, EAGAIN when the socket is full, else the error.
int SendNow(int fd, const void* data, size_t size, int handle) {
  iovec part{const_cast<void*>(data), size};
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
  for (;;) {
    if (sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
      return 0;
    if (errno != EINTR)
      return errno == EWOULDBLOCK ? EAGAIN : errno;
  }
}

void Discard(std::deque<Message>& out) {
  for (Message& m : out)
    if (m.handle >= 0)
      close(m.handle);
  out.clear();
}

// Sends what the socket takes now; false when the client has gone.
bool SendQueued(int fd, std::deque<Message>& out) {
  while (!out.empty()) {
    int err = SendNow(fd, out.front().bytes.data(), out.front().bytes.size(), out.front().handle);
    if (err == EAGAIN)
      return true;
    if (out.front().handle >= 0)
      close(out.front().handle);
    out.pop_front();
    if (err != 0)
      return false;
  }
  return true;
}

// A closing client had its turn: what it sent is read and dropped; false once it has closed.
bool StillOpen(int fd) {
  char scrap[512];
  for (;;) {
    ssize_t n = recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
    if (n > 0)
      continue;
    if (n < 0 && errno == EINTR)
      continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void Drop(Closing& c) {
  Discard(c.out);
  close(c.fd);
}

// The made messages from c.sent on, many to a call; 0 when all went, EAGAIN when the socket is
// full, else the error.
int SendMade(Closing& c) {
  mmsghdr messages[kMessagesPerSend];
  iovec parts[kMessagesPerSend];
  while (c.sent < c.made.size()) {
    unsigned n = 0;
    for (size_t at = c.sent; n < kMessagesPerSend && at < c.made.size(); ++n) {
      size_t end = c.made.find('\0', at);
      end = end == std::string::npos ? c.made.size() : end + 1;
      parts[n] = iovec{c.made.data() + at, end - at};
      messages[n] = mmsghdr{};
      messages[n].msg_hdr.msg_iov = &parts[n];
      messages[n].msg_hdr.msg_iovlen = 1;
      at = end;
    }
    int sent = sendmmsg(c.fd, messages, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR)
        continue;
      return errno == EWOULDBLOCK ? EAGAIN : errno;
    }
    for (int i = 0; i < sent; ++i)
      c.sent += parts[i].iov_len;
  }
  return 0;
}

bool HasMore(const Closing& c) {
  return !c.out.empty() || c.sent < c.made.size() || c.source;
}

// Sends what the socket takes now, making more as it goes; false when the client has gone.
// progress: something went.
bool Pump(Closing& c, bool& progress) {
  size_t queued = c.out.size(), sent = c.sent;
  if (!SendQueued(c.fd, c.out))
    return false;
  progress = c.out.size() != queued;
  while (c.out.empty()) {
    if (c.sent == c.made.size()) {
      if (!c.source)
        break;
      c.made.clear();
      c.sent = sent = 0;
      if (!c.source(c.made))
        c.source = nullptr;
      if (c.made.empty())
        continue;
    }
    int err = SendMade(c);
    progress = progress || c.sent != sent;
    if (err == EAGAIN)
      break;
    if (err != 0)
      return false;
  }
  return true;
}

// Bytes sent to the client that it has not read yet. A socket with much room says it has room
// again only once most of it was read, so a slow reader is seen taking by this.
int Unread(int fd) {
  int unread = 0;
  return ioctl(fd, SIOCOUTQ, &unread) == 0 ? unread : INT_MAX;
}

void CountDropped() {
  ++droppedClients;
  uint64_t one = 1;
  ssize_t n = write(dropWake, &one, sizeof one);
  (void)n;
}

// Threads that feed the served clients their replies and watch them close, each its share, so
// that long replies to many clients go out side by side and the server only dispatches.
class Writer {
 public:
  Writer() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  bool Start() {
    if (wake_ < 0)
      return false;
    try {
      std::thread([this] { Run(); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  // The clients it feeds or watches close.
  size_t Load() const { return load_; }
  void Add(Closing client) {
    ++load_;
    {
      MutexLock lock(mutex_);
      incoming_.push_back(std::move(client));
    }
    uint64_t one = 1;
    ssize_t n = write(wake_, &one, sizeof one);
    (void)n;
  }

 private:
  void Run() {
    std::vector<Closing> clients;
    std::vector<pollfd> fds;
    bool streamed = false;  // memory to give back once all are done
    for (;;) {
      {
        MutexLock lock(mutex_);
        for (Closing& c : incoming_) {
          streamed = streamed || c.source;
          clients.push_back(std::move(c));
        }
        incoming_.clear();
      }
      while (clients.size() > kMaxClosing) {
        Drop(clients.front());
        clients.erase(clients.begin());
        --load_;
        CountDropped();
      }
      if (clients.empty() && streamed) {
        streamed = false;
        ReturnFreeMemory();
      }
      fds.assign(1, pollfd{wake_, POLLIN, 0});
      Steady::time_point first = Steady::time_point::max();
      for (const Closing& c : clients) {
        fds.push_back({c.fd, static_cast<short>(POLLIN | (HasMore(c) ? POLLOUT : 0)), 0});
        first = std::min(first, c.deadline);
      }
      int n =
          poll(fds.data(), fds.size(), first == Steady::time_point::max() ? -1 : MsUntil(first));
      if (n < 0 && errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (fds[0].revents) {
        uint64_t count;
        ssize_t r = read(wake_, &count, sizeof count);
        (void)r;
      }
      auto now = Steady::now();
      for (size_t i = clients.size(); i-- > 0;) {
        Closing& c = clients[i];
        short revents = n > 0 ? fds[1 + i].revents : 0;
        bool open = true, progress = false;
        if (revents & POLLOUT)
          open = Pump(c, progress);
        if (progress || (now >= c.deadline && Unread(c.fd) < c.unread)) {
          c.deadline = now + ClientTimeout();
          c.unread = Unread(c.fd);
        }
        if (open && (revents & (POLLIN | POLLHUP | POLLERR)))
          open = StillOpen(c.fd);
        bool late = open && now >= c.deadline;
        if (open && !late)
          continue;
        Drop(c);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        --load_;
        if (late)
          CountDropped();
      }
    }
  }

  int wake_;
  std::atomic<size_t> load_{0};
  Mutex mutex_ TVX_ACQUIRED_AFTER(pipesMutex);
  std::vector<Closing> incoming_ TVX_GUARDED_BY(mutex_);
  friend class Writers;  // whose lock names this one as coming after it
};

// Writers: half as many as cores on the first disconnect, then one more whenever each feeds
// several clients, up to one a core; none when no thread can be had (then the client is
// dropped, counted).
class Writers {
 public:
  // False, with the client left as it was, when no writer can be had.
  bool Add(Closing& client) {
    MutexLock lock(mutex_);
    Writer* least = nullptr;
    for (Writer* w : writers_)
      if (!least || w->Load() < least->Load())
        least = w;
    size_t most = std::clamp(std::thread::hardware_concurrency(), 1u, kMostWriters);
    size_t wanted = !least                               ? std::max<size_t>(1, most / 2)
                    : least->Load() >= kClientsPerWriter ? std::min(writers_.size() + 1, most)
                                                         : writers_.size();
    while (writers_.size() < wanted) {
      auto* writer = new Writer;  // never destroyed: its thread runs until the process ends
      if (!writer->Start()) {
        delete writer;
        break;
      }
      writers_.push_back(writer);
      least = writer;
    }
    if (!least)
      return false;
    least->Add(std::move(client));
    return true;
  }

 private:
  static constexpr size_t kClientsPerWriter = 6;
  static constexpr unsigned kMostWriters = 16;
  Mutex mutex_ TVX_ACQUIRED_AFTER(pipesMutex) TVX_ACQUIRED_BEFORE(Writer::mutex_);
  std::vector<Writer*> writers_ TVX_GUARDED_BY(mutex_);
};

Writers& writers = *new Writers;

}  // namespace

void SetPipeClientTimeout(std::chrono::milliseconds timeout) {
  clientTimeoutMs = timeout.count();
}

std::string PipePath(const std::string& name) {
  std::string dir = RuntimeDir();
  if (dir.empty())
    return {};
  return dir + "/" + FileNameOf(name);
}

uint16_t DosCreateNPipe(const std::string& name,
                        HPIPE& pipe,
                        uint16_t,
                        uint16_t,
                        uint32_t,
                        uint32_t,
                        uint32_t) {
  sockaddr_un addr;
  if (!MakeAddress(PipePath(name), addr))
    return ERROR_BAD_PIPE;
  struct stat st;
  if (lstat(addr.sun_path, &st) == 0) {
    if (!S_ISSOCK(st.st_mode))
      return ERROR_BAD_PIPE;
    if (SomeoneListens(addr))
      return ERROR_PIPE_BUSY;
    unlink(addr.sun_path);  // stale: its server has gone
  }
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return ERROR_BAD_PIPE;
  mode_t old = umask(0177);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old);
  if (bound != 0 || chmod(addr.sun_path, 0600) != 0 || listen(fd, kBacklog) != 0) {
    close(fd);
    return errno == EADDRINUSE ? ERROR_PIPE_BUSY : ERROR_BAD_PIPE;
  }
  pipe = fd;
  MutexLock lock(pipesMutex);
  if (dropWake < 0)
    dropWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  createdPath = addr.sun_path;
  clientsOf[fd] = Clients{};
  return 0;
}

void ReleasePipeNames() {
  MutexLock lock(pipesMutex);
  if (!createdPath.empty())
    unlink(createdPath.c_str());
}

// Every connected client is watched at once, and the first whose request has come (or who
// closed) is served; one that sends nothing in time is handed over late, so that the server
// drops it. Served clients take their replies and close on the writers' threads, so no client
// keeps the others from their turn.
uint16_t DosConnectNPipe(HPIPE pipe, uint32_t waitMs) {
  std::deque<Waiting> waiting;
  {
    MutexLock lock(pipesMutex);
    auto it = clientsOf.find(pipe);
    if (it == clientsOf.end())
      return ERROR_BAD_PIPE;
    if (it->second.current >= 0)
      return ERROR_PIPE_BUSY;  // the last one was not disconnected
    std::swap(waiting, it->second.waiting);
  }
  // Hands the list back, with the client to serve (-1 none).
  auto handBack = [&](int fd, bool late) {
    MutexLock lock(pipesMutex);
    Clients& clients = clientsOf[pipe];
    std::swap(clients.waiting, waiting);
    clients.current = fd;
    clients.currentLate = late;
    clients.currentRead = false;
    clients.currentClosed = false;
  };
  WaitOutsideLock unlocked;
  const Steady::time_point giveUp = waitMs == kWaitForever
                                        ? Steady::time_point::max()
                                        : Steady::now() + std::chrono::milliseconds(waitMs);
  std::vector<pollfd> fds;
  for (;;) {
    if (droppedClients.load() != 0) {
      handBack(-1, false);
      return ERROR_TIMEOUT;
    }
    fds.assign(1, pollfd{dropWake, POLLIN, 0});
    bool listening = waiting.size() < kMaxWaiting;
    if (listening)
      fds.push_back({pipe, POLLIN, 0});
    Steady::time_point first = giveUp;
    for (const Waiting& w : waiting) {
      fds.push_back({w.fd, POLLIN, 0});
      first = std::min(first, w.since + ClientTimeout());
    }
    int n = poll(fds.data(), fds.size(), first == Steady::time_point::max() ? -1 : MsUntil(first));
    if (n < 0 && errno != EINTR) {
      handBack(-1, false);
      return ERROR_BAD_PIPE;
    }
    if (n > 0 && fds[0].revents) {
      uint64_t count;
      ssize_t r = read(dropWake, &count, sizeof count);
      (void)r;
    }
    auto now = Steady::now();
    size_t offset = listening ? 2 : 1;
    for (size_t i = 0; i < waiting.size(); ++i) {
      bool ready = n > 0 && fds[offset + i].revents != 0;
      bool late = !ready && now >= waiting[i].since + ClientTimeout();
      if (!ready && !late)
        continue;
      int fd = waiting[i].fd;
      waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      handBack(fd, late);
      return 0;
    }
    if (listening && n > 0 && fds[1].revents != 0)
      AcceptWaiting(pipe, waiting);
    if (now >= giveUp) {
      handBack(-1, false);
      return ERROR_TIMEOUT;
    }
  }
}

uint32_t PipeClientsDropped(HPIPE) {
  return droppedClients.exchange(0);
}

uint16_t DosRead(HPIPE pipe, void* buffer, uint32_t size, uint32_t& bytesRead) {
  bytesRead = 0;
  int client;
  bool closingRead;
  {
    MutexLock lock(pipesMutex);
    auto it = clientsOf.find(pipe);
    if (it == clientsOf.end() || it->second.current < 0)
      return ERROR_PIPE_NOT_CONNECTED;
    Clients& clients = it->second;
    if (clients.currentLate) {
      clients.currentLate = false;
      clients.currentClosed = true;  // dropped now, not watched again
      return ERROR_TIMEOUT;
    }
    client = clients.current;
    closingRead = clients.currentRead;
    clients.currentRead = true;
  }
  WaitOutsideLock unlocked;
  auto deadline = Steady::now() + ClientTimeout();
  ssize_t n;
  for (;;) {
    n = recv(client, buffer, size, MSG_TRUNC | MSG_DONTWAIT);
    if (n >= 0)
      break;
    if (errno == EINTR)
      continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      break;
    if (closingRead)
      return ERROR_NO_DATA;  // it closes in its own time, watched by the connect
    pollfd pfd{client, POLLIN, 0};
    int ready = poll(&pfd, 1, MsUntil(deadline));
    if (ready == 0)
      return ERROR_TIMEOUT;
    if (ready < 0 && errno != EINTR)
      break;
  }
  if (n <= 0) {  // closed or broken: nothing more to wait for
    int err = errno;
    MutexLock lock(pipesMutex);
    clientsOf[pipe].currentClosed = true;
    if (n < 0)
      return err == ECONNRESET || err == EPIPE ? ERROR_BROKEN_PIPE : ERROR_BAD_PIPE;
  }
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

// Never waits: what the client's socket cannot take now waits in the client's own queue and goes
// out while the server serves others.
uint16_t DosWriteWithHandle(HPIPE pipe,
                            const void* buffer,
                            uint32_t size,
                            int handle,
                            uint32_t& bytesWritten) {
  bytesWritten = 0;
  MutexLock lock(pipesMutex);
  auto it = clientsOf.find(pipe);
  if (it == clientsOf.end() || it->second.current < 0)
    return ERROR_PIPE_NOT_CONNECTED;
  Clients& clients = it->second;
  if (clients.currentSource)
    return ERROR_BAD_PIPE;  // nothing goes after a reply made in pieces
  int err = clients.currentOut.empty() ? SendNow(clients.current, buffer, size, handle) : EAGAIN;
  if (err == EAGAIN) {
    int copy = handle >= 0 ? fcntl(handle, F_DUPFD_CLOEXEC, 0) : -1;
    if (handle >= 0 && copy < 0)
      return ERROR_BAD_PIPE;
    clients.currentOut.push_back({std::string(static_cast<const char*>(buffer), size), copy});
    err = 0;
  }
  if (err != 0)
    return err == EPIPE || err == ECONNRESET ? ERROR_BROKEN_PIPE : ERROR_BAD_PIPE;
  bytesWritten = size;
  return 0;
}

uint16_t DosWriteStream(HPIPE pipe, ReplySource source) {
  MutexLock lock(pipesMutex);
  auto it = clientsOf.find(pipe);
  if (it == clientsOf.end() || it->second.current < 0)
    return ERROR_PIPE_NOT_CONNECTED;
  it->second.currentSource = std::move(source);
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
    if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
      memcpy(&handle, CMSG_DATA(h), sizeof(int));
  return n;
}

// A client that has closed and taken everything is done with; any other goes on closing in its
// own time, watched by the next connect.
uint16_t DosDisConnectNPipe(HPIPE pipe) {
  MutexLock lock(pipesMutex);
  auto it = clientsOf.find(pipe);
  if (it == clientsOf.end() || it->second.current < 0)
    return ERROR_PIPE_NOT_CONNECTED;
  Clients& clients = it->second;
  Closing closing{clients.current, Steady::now() + ClientTimeout(), {}, {}, {}, 0};
  std::swap(closing.out, clients.currentOut);
  std::swap(closing.source, clients.currentSource);
  if (clients.currentClosed) {
    Drop(closing);
  } else if (!writers.Add(closing)) {
    Drop(closing);
    CountDropped();
  }
  clients.current = -1;
  clients.currentLate = false;
  clients.currentRead = false;
  clients.currentClosed = false;
  return 0;
}

uint16_t DosClose(HPIPE pipe) {
  DosDisConnectNPipe(pipe);
  {
    MutexLock lock(pipesMutex);
    auto it = clientsOf.find(pipe);
    if (it != clientsOf.end()) {
      for (const Waiting& w : it->second.waiting)
        close(w.fd);
      clientsOf.erase(it);
    }
  }
  return close(pipe) == 0 ? 0 : ERROR_BAD_PIPE;
}

uint16_t PipeOpenClient(const std::string& name, uint32_t timeoutMs, int& fd) {
  sockaddr_un addr;
  if (!MakeAddress(PipePath(name), addr))
    return ERROR_FILE_NOT_FOUND;
  auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return ERROR_BAD_PIPE;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
      return 0;
    int err = errno;
    close(fd);
    fd = -1;
    if (err != EAGAIN)
      return ERROR_FILE_NOT_FOUND;
    if (Steady::now() >= deadline)
      return ERROR_PIPE_BUSY;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
