#include "terminals/sessionviewers.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/bytes.h"
#include "platform/critsec.h"
#include "platform/mutex.h"
#include "terminals/viewerrender.h"

namespace {

using Clock = std::chrono::steady_clock;

// At most one frame per gap to each viewer: a flood is drawn as a few frames, not every byte.
constexpr auto kFrameGap = std::chrono::milliseconds(15);
// What a follower is handed at a time; also what it costs in memory while it does not read.
constexpr size_t kFollowPiece = 64 * 1024;

struct Viewer {
  RunHandle run = 0;
  int socket = -1;
  bool attach = false;
  std::string out;  // sent up to `sent`; nothing new is made until the viewer has taken it
  size_t sent = 0;
  bool last = false;  // out is the last there is: closed once sent
  // Attached:
  ViewerRender render;
  bool sized = false;
  std::string input;
  Clock::time_point lastFrame{};
  // Following: lines are numbered as the transcript has them, from 0.
  Scrollback::Mark mark;  // where it has read the scrolled-off lines to
  uint64_t next = 0;      // the number of the next line to print
  // Lines printed while they were still on the screen, by number: their hashes, to know them
  // when they scroll off, and to print again one that the program has rewritten.
  std::map<uint64_t, size_t> printed;
};

// Viewers handed in, until the viewers' thread takes them; held with no other lock of ours.
Mutex incomingMutex TVX_ACQUIRED_AFTER(processLock);
std::vector<std::unique_ptr<Viewer>>& incoming TVX_GUARDED_BY(incomingMutex) =
    *new std::vector<std::unique_ptr<Viewer>>;
int wakeFd = -1;

// False once the viewer is gone.
bool TakeInput(Viewer& v) {
  char buffer[4096];
  ssize_t n = recv(v.socket, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0)
    return false;
  if (n < 0)
    return errno == EAGAIN || errno == EINTR;
  v.input.append(buffer, static_cast<size_t>(n));
  while (v.input.size() >= 3) {
    auto head = Bytes(v.input);
    size_t length = size_t{head[1]} << 8 | head[2];
    if (v.input.size() < 3 + length)
      break;
    std::string body = v.input.substr(3, length);
    char kind = v.input[0];
    v.input.erase(0, 3 + length);
    if (kind == kViewerKeys) {
      SendBytesToRun(v.run, body);
    } else if (kind == kViewerSize) {
      int rows = 0, cols = 0;
      if (sscanf(body.c_str(), "%d %d", &rows, &cols) != 2 || rows < 0 || cols < 0)
        return false;
      v.render.Resize(rows, cols);
      v.sized = true;
      v.lastFrame = Clock::time_point{};
    } else {
      return false;  // not a viewer that speaks this
    }
  }
  return true;
}

void NextFrame(Viewer& v) {
  Clock::time_point now = Clock::now();
  if (!v.sized || now - v.lastFrame < kFrameGap)
    return;
  RunSnapshot snapshot;
  if (!SnapshotRun(v.run, snapshot)) {
    v.last = true;
    return;
  }
  v.lastFrame = now;
  v.out = v.render.Frame(snapshot.cells, snapshot.cursor, snapshot.modes);
  v.last = snapshot.settled;
}

// The line numbered `number`, when the follower is to print it.
bool Print(Viewer& v, uint64_t number, const std::string& line, bool fromScreen) {
  size_t hash = std::hash<std::string>{}(line);
  if (number < v.next) {
    // Printed already, or left out (missed, or before the start): printed again only when
    // the program rewrote it after it was printed.
    auto it = v.printed.find(number);
    if (it == v.printed.end() || it->second == hash)
      return false;
  }
  v.next = std::max(v.next, number + 1);
  if (fromScreen)
    v.printed[number] = hash;
  return true;
}

void NextLines(Viewer& v) {
  std::string text;
  uint64_t missed = 0;
  bool known = ViewRun(v.run, [&](const RunView& view) {
    if (!view.screen) {
      v.last = view.settled;
      return;
    }
    uint64_t from = v.mark.line;
    uint64_t cut = 0;
    std::string closed = view.screen->ScrolledOff().LinesFrom(v.mark, kFollowPiece, cut);
    if (cut) {
      // Of the lines cut before they were read, those printed from the screen are not missed.
      uint64_t cutEnd = from + cut;
      missed = cutEnd > std::max(from, v.next) ? cutEnd - std::max(from, v.next) : 0;
      v.next = std::max(v.next, cutEnd);
      from = cutEnd;
    }
    if (!closed.empty()) {
      for (size_t at = 0; at < closed.size();) {
        size_t nl = closed.find('\n', at);
        if (nl == std::string::npos) {  // a piece of a line longer than a piece
          text += closed.substr(at);
          break;
        }
        if (Print(v, from, closed.substr(at, nl - at), false))
          text.append(closed, at, nl + 1 - at);
        ++from;
        at = nl + 1;
      }
      v.printed.erase(v.printed.begin(), v.printed.lower_bound(v.mark.line));
      return;  // the screen's lines once every scrolled-off one is read
    }
    uint64_t first = 0;
    size_t complete = 0;
    std::vector<std::string> lines = view.screen->LinesInProgress(first, complete);
    if (view.settled) {
      // The last screen, whole: trailing empty lines are no lines.
      while (!lines.empty() && lines.back().empty())
        lines.pop_back();
      complete = lines.size();
      v.last = true;
    }
    for (size_t i = 0; i < complete; ++i)
      if (Print(v, first + i, lines[i], true))
        text += lines[i] + "\n";
  });
  if (!known)
    v.last = true;
  v.out = (missed ? MissedLinesNote(missed) : std::string()) + text;
}

// False once the viewer is done with or gone.
bool Serve(Viewer& v, short revents) {
  if (v.attach && (revents & POLLIN) && !TakeInput(v))
    return false;
  if ((revents & (POLLERR | POLLNVAL)) || (!v.attach && (revents & POLLHUP)))
    return false;
  for (;;) {
    while (v.sent < v.out.size()) {
      ssize_t n =
          send(v.socket, v.out.data() + v.sent, v.out.size() - v.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && errno == EAGAIN)
        return true;  // the rest when it can take it
      if (n <= 0)
        return false;
      v.sent += static_cast<size_t>(n);
    }
    v.out.clear();
    v.sent = 0;
    if (v.last)
      return false;
    if (v.attach)
      NextFrame(v);
    else
      NextLines(v);
    if (v.out.empty() && !v.last)
      return true;
  }
}

void ServeViewers() {
  pthread_setname_np(pthread_self(), kViewerThreadName);
  std::vector<std::unique_ptr<Viewer>> viewers;
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{wakeFd, POLLIN, 0});
    for (auto& v : viewers) {
      short events = v->attach ? POLLIN : 0;
      if (v->sent < v->out.size())
        events |= POLLOUT;
      fds.push_back(pollfd{v->socket, events, 0});
    }
    int timeout = viewers.empty() ? -1 : static_cast<int>(kFrameGap.count());
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
      continue;
    size_t polled = viewers.size();
    if (fds[0].revents) {
      uint64_t count;
      ssize_t r = read(wakeFd, &count, sizeof count);
      (void)r;
      MutexLock lock(incomingMutex);
      for (auto& v : incoming)
        viewers.push_back(std::move(v));
      incoming.clear();
    }
    for (size_t i = viewers.size(); i-- > 0;) {
      Viewer& v = *viewers[i];
      if (Serve(v, i < polled ? fds[i + 1].revents : 0))
        continue;
      close(v.socket);
      ReleaseRun(v.run);
      viewers.erase(viewers.begin() + static_cast<long>(i));
    }
  }
}

bool Add(std::unique_ptr<Viewer> viewer) {
  static std::once_flag started;
  std::call_once(started, [] {
    wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread(ServeViewers).detach();
  });
  if (!HoldRun(viewer->run)) {
    close(viewer->socket);
    return false;
  }
  {
    MutexLock lock(incomingMutex);
    incoming.push_back(std::move(viewer));
  }
  uint64_t one = 1;
  ssize_t n = write(wakeFd, &one, sizeof one);
  (void)n;
  return true;
}

}  // namespace

std::string MissedLinesNote(uint64_t lines) {
  return "[... " + std::to_string(lines) + " lines missed ...]\n";
}

bool AttachViewer(RunHandle run, int socket) {
  bool reachable = false;
  ViewRun(run, [&](const RunView& view) { reachable = view.terminal; });
  if (!reachable) {
    close(socket);
    return false;
  }
  auto viewer = std::make_unique<Viewer>();
  viewer->run = run;
  viewer->socket = socket;
  viewer->attach = true;
  return Add(std::move(viewer));
}

bool FollowTranscript(RunHandle run, int socket, int64_t lastLines) {
  auto viewer = std::make_unique<Viewer>();
  viewer->run = run;
  viewer->socket = socket;
  std::string head;
  bool known = ViewRun(run, [&](const RunView& view) {
    if (!view.screen)
      return;
    const Scrollback& scrolled = view.screen->ScrolledOff();
    if (lastLines < 0) {
      viewer->mark = scrolled.Start(-1, head);
      viewer->next = viewer->mark.line;
      return;
    }
    // The last lastLines of the lines finished so far, on the screen or scrolled off.
    uint64_t first = 0;
    size_t complete = 0;
    view.screen->LinesInProgress(first, complete);
    uint64_t finished = first + complete;
    uint64_t want = finished - std::min<uint64_t>(static_cast<uint64_t>(lastLines), finished);
    viewer->mark = scrolled.Start(want >= first ? 0 : static_cast<int64_t>(first - want), head);
    viewer->next = std::max(want, viewer->mark.line);
  });
  if (!known) {
    close(socket);
    return false;
  }
  viewer->out = head;
  return Add(std::move(viewer));
}
