#include "tools/pipeclient.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/npipe.h"
#include "platform/runtimedir.h"

namespace {

constexpr const char* kPipeName = "\\PIPE\\TAVRIX";
constexpr uint32_t kBusyWaitMs = 10000;
constexpr int kReplyWaitMs = 10000;

int failureExitCode = -1;

}  // namespace

void Fail(int code, const std::string& message) {
  fprintf(stderr, "tvxctl: %s\n", message.c_str());
  exit(failureExitCode >= 0 ? failureExitCode : code);
}

void SetFailureExitCode(int code) {
  failureExitCode = code;
}

Connection::~Connection() {
  Close();
}

void Connection::Close() {
  if (fd >= 0)
    close(fd);
  // With fd at -1, the destructor does nothing after an explicit Close and cannot close a number
  // that has since been reused.
  fd = -1;
}

void Send(Connection& c, const std::string& request) {
  if (request.size() > 255)
    Fail(kMalformed, "the request is longer than 255 bytes");
  uint16_t rc = PipeOpenClient(kPipeName, kBusyWaitMs, c.fd);
  if (rc == ERROR_PIPE_BUSY)
    Fail(kNoTavrix, "Tavrix is busy and did not answer within 10 seconds");
  if (std::string problem = RuntimeDirProblem(); rc != 0 && !problem.empty())
    Fail(kNoTavrix, "no usable runtime folder: " + problem);
  if (rc != 0)
    Fail(kNoTavrix, "no Tavrix is running for this user (no command pipe)");
  if (send(c.fd, request.c_str(), request.size() + 1, MSG_NOSIGNAL) < 0)
    Fail(kNoTavrix, "the command pipe broke before the request was sent");
  c.sent = true;
  c.request = request;
}

namespace {

// After the request went out, silence is no proof that nothing was done.
[[noreturn]] void Unanswered(const Connection& c, const std::string& what) {
  if (!c.sent)
    Fail(kNoTavrix, what);
  if (c.unanswered)
    c.unanswered(c);
  Fail(kMayBeDone,
       what + "; the request may still be carried out (" + c.check + " shows whether it was)");
}

}  // namespace

std::string Receive(Connection& c, int* handle) {
  pollfd pfd{c.fd, POLLIN, 0};
  if (poll(&pfd, 1, kReplyWaitMs) <= 0)
    Unanswered(c, "Tavrix did not answer within 10 seconds");
  char buffer[8192];
  int fd = -1;
  long n = PipeReceiveWithHandle(c.fd, buffer, sizeof buffer, fd);
  if (n <= 0)
    Unanswered(c, "Tavrix closed the command pipe without an answer");
  if (handle) {
    *handle = fd;
  } else if (fd >= 0) {
    close(fd);
  }
  std::string reply(buffer, static_cast<size_t>(n));
  if (!reply.empty() && reply.back() == '\0')
    reply.pop_back();
  return reply;
}

std::vector<std::string_view> ReceiveUntil(Connection& c,
                                           std::string_view end,
                                           std::string& store) {
  // A long reply is thousands of messages: taken a batch to a call, waited for only when none
  // has come.
  constexpr unsigned kBatch = 64;
  constexpr size_t kMessageSize = 8192;
  std::vector<char> buffer(kBatch * kMessageSize);
  mmsghdr messages[kBatch];
  iovec parts[kBatch];
  std::vector<size_t> ends;
  store.clear();
  for (bool last = false; !last;) {
    for (unsigned i = 0; i < kBatch; ++i) {
      parts[i] = iovec{buffer.data() + i * kMessageSize, kMessageSize};
      messages[i] = mmsghdr{};
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int n = recvmmsg(c.fd, messages, kBatch, MSG_DONTWAIT, nullptr);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{c.fd, POLLIN, 0};
      if (poll(&pfd, 1, kReplyWaitMs) <= 0)
        Unanswered(c, "Tavrix did not answer within 10 seconds");
      continue;
    }
    for (int i = 0; i < n && !last; ++i) {
      std::string_view reply(buffer.data() + static_cast<size_t>(i) * kMessageSize,
                             messages[i].msg_len);
      if (reply.empty())
        break;  // closed
      if (reply.back() == '\0')
        reply.remove_suffix(1);
      store += reply;
      ends.push_back(store.size());
      last = reply.ends_with(end);
    }
    if (!last && (n <= 0 || messages[n - 1].msg_len == 0))
      Unanswered(c, "Tavrix closed the command pipe without an answer");
  }
  std::vector<std::string_view> replies;
  replies.reserve(ends.size());
  for (size_t i = 0, from = 0; i < ends.size(); from = ends[i++])
    replies.emplace_back(store.data() + from, ends[i] - from);
  return replies;
}
