// tvxctl's side of the command pipe: one connection per request, waiting up to 10 seconds for a
// busy pipe and for each reply; every failure ends tvxctl with a message and its exit code. A
// request that was sent and got no answer may still be carried out: that is its own exit code
// (kMayBeDone), never "no Tavrix".
#pragma once

#include <string>
#include <string_view>
#include <vector>

// 4 to 6 are sessioncommands.h's.
enum ClientExit {
  kOk = 0,
  kMalformed = 1,
  kPassed = 2,
  kNoTavrix = 3,
  kAtQueueFull = 7,
  kMayBeDone = 8,
};

[[noreturn]] void Fail(int code, const std::string& message);
// From now on every failure ends tvxctl with this code instead (grep's 2 for an error).
void SetFailureExitCode(int code);

struct Connection {
  int fd = -1;
  bool sent = false;
  // How to see whether an unanswered request was carried out.
  const char* check = "tvxctl list";
  // Called before tvxctl ends on an unanswered request (tvxctl at notes its line).
  void (*unanswered)(const Connection&) = nullptr;
  std::string request;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
  void Close();
};

// Connects and sends one request (at most 255 bytes).
void Send(Connection& c, const std::string& request);
// One reply without its NUL; with handle, the descriptor that came with it (-1 none).
std::string Receive(Connection& c, int* handle = nullptr);
// The replies up to and including the first that ends with end, without their NULs, read many
// at a time: their texts stand one after another in store, which the views point into.
std::vector<std::string_view> ReceiveUntil(Connection& c, std::string_view end, std::string& store);
