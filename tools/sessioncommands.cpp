/*
 * Carries out the screen, attach and output commands on an entry's session. SessionCommand picks
 * the command from the words; each one sends a request over the command pipe and has the answer
 * checked before it uses any data. Kept output is read from a file whose path the server names,
 * whereas following and attaching go on over a separate socket received with the answer. Attach
 * also puts the terminal into raw mode and has to restore it on its way out.
 */
#include "tools/sessioncommands.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "common/wire.h"
#include "platform/termcell.h"
#include "terminals/sessionviewers.h"
#include "tools/pipeclient.h"

namespace {

constexpr char kDetachKey = 0x1D;  // Ctrl-]
constexpr auto kHotKeyWait = std::chrono::milliseconds(500);

// Returns only for the OK reply; any other ends the process, so callers go on without testing a
// result.
void CheckAnswer(const std::string& reply, const std::string& number) {
  if (reply == kOkReply)
    return;
  if (reply == kNoEntryReply)
    Fail(kNoEntry, "no entry " + number + " in the data file");
  if (reply == kNoSessionReply)
    Fail(kNoSession, "entry " + number + " has no running session");
  if (reply == kNoJumpReply)
    Fail(kNoSession, "the session of entry " + number + " may not be selected (/NJ)");
  if (reply == kNoRunReply)
    Fail(kNoKeptRun, "entry " + number + " has no such kept run");
  Fail(kMalformed, "the request was refused as malformed");
}

std::string Request(const std::string& verb, const std::string& number, const std::string& k = "") {
  // This runs while Send's arguments are being built, so a bad number ends the command before the
  // pipe is opened.
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
    Fail(kMalformed, "NUMBER is a data-file entry's number");
  return SessionRequestText(verb, number, k);
}

// write may take only part of the data or be interrupted by a signal, so it is repeated from where
// it stopped.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the stream to standard output until Tavrix closes it (the run has been kept).
int Stream(int socket) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(socket, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    // The end of the stream and a read error both end the copy, and the command still returns 0.
    if (n <= 0)
      break;
    if (!WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n)))
      break;
  }
  close(socket);
  return 0;
}

// The text from its last `lines` lines on (all of it when negative).
std::string LastLines(const std::string& text, long lines) {
  if (lines < 0)
    return text;
  size_t at = text.size();
  for (long n = 0; n < lines && at > 0; ++n) {
    // The search starts two back to step over the newline that ends the current line. For
    // "a\nb\nc\n" and 2 lines, at goes from 6 to 4 to 2, leaving "b\nc\n". Below 2 the subtraction
    // would wrap round, so the start of the text is taken.
    size_t nl = at >= 2 ? text.rfind('\n', at - 2) : std::string::npos;
    at = nl == std::string::npos ? 0 : nl + 1;
  }
  return text.substr(at);
}

int Output(const std::string& number, const std::string& k, bool follow, long lines) {
  Connection x;
  // FOLLOW passes the line count to the server, empty when none was given. OUTPUT passes the run
  // number instead, and the count is applied here by LastLines.
  Send(x, Request(follow ? "FOLLOW" : "OUTPUT", number,
                  follow ? (lines >= 0 ? std::to_string(lines) : "") : k));
  int socket = -1;
  std::string reply = Receive(x, &socket);
  if (reply != kOkReply && socket >= 0)
    close(socket);
  CheckAnswer(reply, number);
  if (follow) {
    if (socket < 0)
      Fail(kNoTavrix, "Tavrix answered without the session's stream");
    x.Close();  // the stream is a connection of its own; the pipe is free for others
    return Stream(socket);
  }
  // After OK, a second message holds the path of the kept run, which this process opens itself.
  std::string path = Receive(x);
  std::ifstream in(path, std::ios::binary);
  if (!in)
    Fail(kNoKeptRun, "the kept run " + path + " cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  std::cout << LastLines(text.str(), lines);
  return 0;
}

int Screen(const std::string& number, bool colors) {
  Connection x;
  Send(x, Request("SCREEN", number, colors ? "C" : ""));
  std::string reply = Receive(x);
  std::vector<std::string> rows;
  while (reply != kEodReply) {
    // Only the first reply can be a refusal. Once a row is in, a reply that starts with the mark
    // is taken as screen text.
    if (rows.empty() && reply.size() >= 2 && reply[0] == kKeywordMark && reply != kOkReply)
      CheckAnswer(reply, number);
    rows.push_back(reply);
    reply = Receive(x);
  }
  // Printing waits for the end record, so a connection that fails midway leaves no partial screen
  // on standard output.
  for (const std::string& row : rows)
    printf("%s\n", row.c_str());
  return 0;
}

// Set by the signals the attach loop waits for.
volatile sig_atomic_t resized = 0, stopped = 0;
void OnResize(int) {
  resized = 1;
}
void OnStop(int) {
  stopped = 1;
}

// Each frame is a kind byte, a two-byte length with the high byte first, and the body: a part of
// 300 bytes has the length bytes 1 and 44. Longer bodies are split into several frames of the same
// kind, and an empty one sends nothing.
bool SendFrame(int socket, char kind, const std::string& body) {
  for (size_t at = 0; at < body.size(); at += kViewerFrameMax) {
    std::string part = body.substr(at, kViewerFrameMax);
    std::string frame{kind, static_cast<char>(part.size() >> 8),
                      static_cast<char>(part.size() & 0xFF)};
    if (send(socket, (frame + part).data(), frame.size() + part.size(), MSG_NOSIGNAL) < 0)
      return false;
  }
  return true;
}

bool SendSize(int socket) {
  winsize ws{};
  // Without a terminal on standard output the size goes out as "0 0".
  if (!isatty(STDOUT_FILENO) || ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0)
    ws = winsize{};
  return SendFrame(socket, kViewerSize,
                   std::to_string(ws.ws_row) + " " + std::to_string(ws.ws_col));
}

int Attach(const std::string& number) {
  Connection x;
  Send(x, Request("ATTACH", number));
  int socket = -1;
  std::string reply = Receive(x, &socket);
  if (reply != kOkReply && socket >= 0)
    close(socket);
  CheckAnswer(reply, number);
  if (socket < 0)
    Fail(kNoTavrix, "Tavrix answered without the session's stream");
  x.Close();

  // The signals come only while ppoll waits, so none is missed between a check and the wait.
  sigset_t waited, during;
  sigemptyset(&waited);
  for (int sig : {SIGWINCH, SIGTERM, SIGHUP, SIGINT})
    sigaddset(&waited, sig);
  // during receives the mask as it was before; ppoll puts it in force for the length of each wait.
  sigprocmask(SIG_BLOCK, &waited, &during);
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnStop;
  for (int sig : {SIGTERM, SIGHUP, SIGINT})
    sigaction(sig, &sa, nullptr);

  bool tty = isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    tcgetattr(STDIN_FILENO, &saved);
    termios raw = saved;
    // In raw mode Ctrl-C arrives as a byte and goes to the session instead of raising SIGINT here.
    cfmakeraw(&raw);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  }
  WriteAll(STDOUT_FILENO, kViewerEnter, strlen(kViewerEnter));
  bool ended = !SendSize(socket);
  // Ctrl-] waits a moment for a second one, which goes to the program; else it detaches.
  bool hotPending = false;
  auto hotUntil = std::chrono::steady_clock::now();
  pollfd fds[2] = {{socket, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  char buffer[65536];
  while (!ended && !stopped) {
    timespec wait{}, *timeout = nullptr;
    if (hotPending) {
      // The rest of the wait is worked out anew on each pass, since session output can wake ppoll
      // early. It is held at 0 because ppoll rejects a negative time.
      auto left = std::max<long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        hotUntil - std::chrono::steady_clock::now())
                                        .count());
      wait.tv_sec = left / 1000000000;
      wait.tv_nsec = left % 1000000000;
      timeout = &wait;
    }
    int ready = ppoll(fds, 2, timeout, &during);
    if (ready < 0) {
      if (errno != EINTR)
        break;
      if (resized) {
        // Cleared before the size is sent; the signal is blocked here, so a further resize is
        // reported by the next wait. A stop signal takes the same path and is seen by the loop
        // condition.
        resized = 0;
        if (!SendSize(socket))
          ended = true;
      }
      continue;
    }
    if (ready == 0 && hotPending)
      break;  // Ctrl-] alone: detach
    // A hang-up or an error also sets revents; the read then returns 0 or less and ends the
    // session.
    if (fds[0].revents) {
      ssize_t n = read(socket, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        ended = true;
        break;
      }
      WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n));
    }
    if (fds[1].revents) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        // ppoll skips a negative descriptor. Left in place, an input at its end would be ready on
        // every pass and the loop would spin.
        fds[1].fd = -1;  // nothing more to type; the screen goes on
        continue;
      }
      std::string keys;
      bool detach = false;
      for (ssize_t i = 0; i < n && !detach; ++i) {
        char c = buffer[i];
        // hotPending outlives this read, so the two keys may arrive in separate reads. Two Ctrl-]
        // send one on; Ctrl-] followed by x detaches, and x and whatever came after it are
        // dropped.
        if (hotPending) {
          hotPending = false;
          if (c == kDetachKey)
            keys += c;
          else
            detach = true;
        } else if (c == kDetachKey) {
          hotPending = true;
          hotUntil = std::chrono::steady_clock::now() + kHotKeyWait;
        } else {
          keys += c;
        }
      }
      // Keys typed before the detaching pair are still sent, so this comes before the break.
      if (!keys.empty() && !SendFrame(socket, kViewerKeys, keys))
        ended = true;
      if (detach)
        break;
    }
  }
  close(socket);
  WriteAll(STDOUT_FILENO, kViewerRestore, strlen(kViewerRestore));
  if (tty)
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  // The mask returns only after the terminal is restored. The handlers are still installed, so a
  // signal held back until now merely sets a flag.
  sigprocmask(SIG_SETMASK, &during, nullptr);
  fprintf(stderr,
          ended ? "tvxctl: the session of entry %s ended\n" : "tvxctl: detached from entry %s\n",
          number.c_str());
  return 0;
}

// A count of lines for -n.
long LineCount(const std::string& word) {
  // Five digits at most keep the value well within a long, so stol cannot overflow.
  if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos)
    Fail(kMalformed, "-n takes a number of lines, 0 to 99999");
  return std::stol(word);
}

}  // namespace

// Returns -1 when the words do not form one of these commands, leaving them to the caller; a bad
// value in a recognised one exits through Fail.
int SessionCommand(const std::vector<std::string>& words) {
  if (words.empty())
    return -1;
  const std::string& cmd = words[0];
  if (cmd == "screen" && words.size() == 2)
    return Screen(words[1], false);
  if (cmd == "screen" && words.size() == 3 && words[2] == "--color")
    return Screen(words[1], true);
  if (cmd == "attach" && words.size() == 2)
    return Attach(words[1]);
  if (cmd != "output" || words.size() < 2)
    return -1;
  std::string k = "1";
  bool follow = false;
  long lines = -1;
  // Options may come in any order and a repeated one overrides the earlier. One that lacks its
  // value matches no branch and gives -1.
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "--follow") {
      follow = true;
    } else if (words[i] == "-n" && i + 1 < words.size()) {
      lines = LineCount(words[++i]);
    } else if (words[i] == "--run" && i + 1 < words.size()) {
      k = words[++i];
      if (k.empty() || k.find_first_not_of("0123456789") != std::string::npos || k == "0")
        Fail(kMalformed, "--run takes K = 1 for the latest run, 2 for the one before, ...");
    } else {
      return -1;
    }
  }
  return Output(words[1], k, follow, lines);
}
