#include "tools/sessioncommands.h"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "tools/pipeclient.h"

namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-]
const std::string kEod = "\xFE" "EOD" "\xFE";

void CheckAnswer(const std::string& reply, const std::string& number) {
  if (reply == "\xFE" "0") return;
  if (reply == "\xFE" "NOENTRY") Fail(kNoEntry, "no entry " + number + " in the data file");
  if (reply == "\xFE" "NOSESSION") Fail(kNoSession, "entry " + number + " has no running session");
  if (reply == "\xFE" "NOJUMP") Fail(kNoSession, "the session of entry " + number + " may not be selected (/NJ)");
  if (reply == "\xFE" "NORUN") Fail(kNoKeptRun, "entry " + number + " has no such kept run");
  Fail(kMalformed, "the request was refused as malformed");
}

std::string Request(const std::string& verb, const std::string& number, const std::string& k = "") {
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    Fail(kMalformed, "NUMBER is a data-file entry's number");
  return "\xFE" "TTY" "\xFA" + verb + "\xFA" + number + (k.empty() ? "" : "\xFA" + k);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the stream to standard output until Tavrix closes it (the run ended).
int Stream(int socket) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(socket, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n))) break;
  }
  close(socket);
  return 0;
}

int Output(const std::string& number, const std::string& k, bool follow) {
  Connection x;
  Send(x, Request(follow ? "FOLLOW" : "OUTPUT", number, follow ? "" : k));
  int socket = -1;
  std::string reply = Receive(x, &socket);
  if (reply != "\xFE" "0" && socket >= 0) close(socket);
  CheckAnswer(reply, number);
  if (follow) {
    if (socket < 0) Fail(kNoTavrix, "Tavrix answered without the session's stream");
    x.Close();  // the stream is a connection of its own; the pipe is free for others
    return Stream(socket);
  }
  std::string path = Receive(x);
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(kNoKeptRun, "the kept run " + path + " cannot be read");
  std::cout << in.rdbuf();
  return 0;
}

int Screen(const std::string& number) {
  Connection x;
  Send(x, Request("SCREEN", number));
  std::string reply = Receive(x);
  std::vector<std::string> rows;
  while (reply != kEod) {
    if (rows.empty() && reply.size() >= 2 && reply[0] == '\xFE' && reply != "\xFE" "0") CheckAnswer(reply, number);
    rows.push_back(reply);
    reply = Receive(x);
  }
  for (const std::string& row : rows) printf("%s\n", row.c_str());
  return 0;
}

int Attach(const std::string& number) {
  Connection x;
  Send(x, Request("ATTACH", number));
  int socket = -1;
  std::string reply = Receive(x, &socket);
  if (reply != "\xFE" "0" && socket >= 0) close(socket);
  CheckAnswer(reply, number);
  if (socket < 0) Fail(kNoTavrix, "Tavrix answered without the session's stream");
  x.Close();

  bool tty = isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    tcgetattr(STDIN_FILENO, &saved);
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  const char kEnter[] = "\x1b[?1049h";
  WriteAll(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
  bool ended = false;
  pollfd fds[2] = {{socket, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  char buffer[65536];
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) {
      ssize_t n = read(socket, buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;
        break;
      }
      WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n));
    }
    if (fds[1].revents) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) {
        fds[1].fd = -1;  // nothing more to type; the screen goes on
        continue;
      }
      std::string keys(buffer, static_cast<size_t>(n));
      size_t hot = keys.find(kDetachKey);
      if (hot != std::string::npos) keys.resize(hot);
      if (!keys.empty() && send(socket, keys.data(), keys.size(), MSG_NOSIGNAL) < 0) {
        ended = true;
        break;
      }
      if (hot != std::string::npos) break;
    }
  }
  close(socket);
  const char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
  WriteAll(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  fprintf(stderr, ended ? "tvxctl: the session of entry %s ended\n" : "tvxctl: detached from entry %s\n",
          number.c_str());
  return 0;
}

}  // namespace

int SessionCommand(const std::vector<std::string>& words) {
  if (words.empty()) return -1;
  const std::string& cmd = words[0];
  if (cmd == "screen" && words.size() == 2) return Screen(words[1]);
  if (cmd == "attach" && words.size() == 2) return Attach(words[1]);
  if (cmd != "output" || words.size() < 2) return -1;
  std::string k = "1";
  bool follow = false;
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "--follow") {
      follow = true;
    } else if (words[i] == "--run" && i + 1 < words.size()) {
      k = words[++i];
      if (k.empty() || k.find_first_not_of("0123456789") != std::string::npos || k == "0")
        Fail(kMalformed, "--run takes K = 1 for the latest run, 2 for the one before, ...");
    } else {
      return -1;
    }
  }
  return Output(words[1], k, follow);
}
