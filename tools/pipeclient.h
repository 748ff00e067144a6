// tvxctl's side of the command pipe: one connection per request, waiting up to 10 seconds for a
// busy pipe and for each reply; every failure ends tvxctl with a message and its exit code.
#pragma once

#include <string>

enum ClientExit { kOk = 0, kMalformed = 1, kPassed = 2, kNoTavrix = 3 };

[[noreturn]] void Fail(int code, const std::string& message);
// From now on every failure ends tvxctl with this code instead (grep's 2 for an error).
void SetFailureExitCode(int code);

struct Connection {
  int fd = -1;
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
