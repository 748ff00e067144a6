#include "atpipe/pipeserver.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atpipe/protocol.h"
#include "atpipe/replypieces.h"
#include "atpipe/sessionrequests.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/npipe.h"

namespace {

constexpr uint32_t kBufferSize = 256;
// Entries of a long reply whose records the server sends itself; they fit a client's socket.
constexpr size_t kFirstPieceEntries = 64;
HPIPE pipeHandle = -1;

using Steady = std::chrono::steady_clock;
std::atomic<int64_t> dropNoteMs{60000};
uint32_t droppedUntold = 0;
std::optional<Steady::time_point> lastDropNote;

// The request as a proper text: up to its NUL, at most 255 bytes.
std::string RequestText(const char* buffer, uint32_t bytes) {
  std::string text(buffer, bytes);
  text = text.substr(0, text.find('\0'));
  if (text.size() > kRequestCapacity)
    text.resize(kRequestCapacity);
  return text;
}

// Clients that do not do their part in time are dropped, and told at most once a minute with
// their number: a crowd of idle connections must not flood the log.
void TellDropped() {
  droppedUntold += PipeClientsDropped(pipeHandle);
  if (droppedUntold == 0)
    return;
  auto now = Steady::now();
  if (lastDropNote && now < *lastDropNote + std::chrono::milliseconds(dropNoteMs.load()))
    return;
  LOG(kLogBoth, "ERROR: TIMEOUT, %lu CLIENT(S) DROPPED!  RC: %ld",
      static_cast<unsigned long>(droppedUntold), static_cast<long>(ERROR_TIMEOUT));
  droppedUntold = 0;
  lastDropNote = now;
}

void NoteDropped() {
  ++droppedUntold;
  TellDropped();
}

// Junk on the pipe (requests cut, too long, or gone before their replies) is told at most once
// a minute for each kind: its first line as it is, then how many more came.
struct Junk {
  uint32_t untold = 0;
  std::optional<Steady::time_point> lastNote;
};
// By the line's format; never destroyed: the server thread may tell it while the process exits.
std::map<std::string, Junk>& junk = *new std::map<std::string, Junk>;

Steady::time_point NoteDue(const Junk& j) {
  return *j.lastNote + std::chrono::milliseconds(dropNoteMs.load());
}

void TellJunk() {
  auto now = Steady::now();
  for (auto& [format, j] : junk) {
    if (j.untold == 0 || now < NoteDue(j))
      continue;
    LOG(kLogBoth, "NOTE: %lu More Pipe Errors Not Logged!", static_cast<unsigned long>(j.untold));
    j.untold = 0;
    j.lastNote = now;
  }
}

template <typename... Args>
void LogJunk(const char* format, Args... args) {
  TellJunk();
  Junk& j = junk[format];
  auto now = Steady::now();
  if (j.lastNote && now < NoteDue(j)) {
    ++j.untold;
    return;
  }
  LOG(kLogBoth, format, args...);
  j.lastNote = now;
}

// How long the next connect may wait: until the untold drops or junk are due, else for ever.
uint32_t ConnectWait() {
  std::optional<Steady::time_point> due;
  for (const auto& [format, j] : junk)
    if (j.untold > 0 && (!due || NoteDue(j) < *due))
      due = NoteDue(j);
  if (droppedUntold > 0 && lastDropNote) {
    auto drops = *lastDropNote + std::chrono::milliseconds(dropNoteMs.load());
    if (!due || drops < *due)
      due = drops;
  }
  if (!due)
    return kWaitForever;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Steady::now()).count();
  return static_cast<uint32_t>(std::clamp<int64_t>(left + 1, 1, 1 << 30));
}

// False when the client takes no reply in time and is dropped. A reply may hand the client a
// descriptor (a session's stream).
// message: the text with its NUL.
bool WriteReply(std::string_view message, int handOver) {
  uint32_t written = 0;
  uint32_t size = static_cast<uint32_t>(message.size());
  uint16_t rc = handOver >= 0
                    ? DosWriteWithHandle(pipeHandle, message.data(), size, handOver, written)
                    : DosWrite(pipeHandle, message.data(), size, written);
  if (rc == ERROR_TIMEOUT) {
    NoteDropped();
    return false;
  }
  if (rc == ERROR_BROKEN_PIPE) {
    LogJunk("ERROR: (W) BROKEN PIPE!  RC: %ld", static_cast<long>(rc));
    return true;
  }
  if (rc != 0)
    LogJunk("ERROR: (W) RC: %ld", static_cast<long>(rc));
  fflush(nullptr);
  return true;
}

enum class ReadResult { Done, Dropped, Broken };

// A read of the exchange; Broken when the pipe is beyond use.
ReadResult Read(char* buffer, uint32_t& bytes, const char* which) {
  uint16_t rc = DosRead(pipeHandle, buffer, kBufferSize, bytes);
  if (rc == 0)
    return ReadResult::Done;
  if (rc == ERROR_NO_DATA) {  // not closed yet: it does so in its own time, beside the others
    bytes = 0;
    return ReadResult::Done;
  }
  if (rc == ERROR_TIMEOUT) {
    NoteDropped();
    return ReadResult::Dropped;
  }
  if (rc == ERROR_BROKEN_PIPE) {
    LogJunk("ERROR: (%s) BROKEN PIPE!  RC: %ld", which, static_cast<long>(rc));
    bytes = 0;
    return ReadResult::Done;
  }
  if (rc == ERROR_MORE_DATA) {
    LogJunk("ERROR: (%s) MORE DATA!  RC: %ld  BR: %ld", which, static_cast<long>(rc),
            static_cast<long>(bytes));
    return ReadResult::Done;
  }
  LOG(kLogBoth, "ERROR: (%s) Something wrong with PIPE!", which);
  return ReadResult::Broken;
}

// One client's exchange: its request, the replies, its close. False when the pipe is beyond use.
bool Serve(char* buffer) {
  uint32_t bytes = 0;
  ReadResult request = Read(buffer, bytes, "R1");
  if (request != ReadResult::Done)
    return request == ReadResult::Dropped;
  std::vector<std::string> replies;
  HandOver given;
  std::unique_ptr<PiecedReply> pieced;
  if (Dispatch(RequestText(buffer, bytes), replies, given, &pieced) == kTerminate)
    FatalExit(kExitNormal, "%s", "");
  int handOver = given.Take();
  bool taken = true;
  for (size_t i = 0; i < replies.size() && taken; ++i)
    taken = WriteReply({replies[i].c_str(), replies[i].size() + 1},
                       i + 1 == replies.size() ? handOver : -1);
  if (handOver >= 0)
    close(handOver);
  if (!taken)
    return true;
  bool more = false;
  if (pieced) {
    // The first few records go out as any reply does, so that a client gone before its replies
    // is told; the rest is made in pieces as the client takes them, beside the other clients.
    std::string first;
    more = pieced->NextMessages(first, kFirstPieceEntries);
    for (size_t at = 0; at < first.size() && taken;) {
      size_t end = first.find('\0', at) + 1;
      taken = WriteReply(std::string_view(first).substr(at, end - at), -1);
      at = end;
    }
    if (!taken)
      return true;
  }
  if (pieced && more) {
    std::shared_ptr<PiecedReply> stream(std::move(pieced));
    DosWriteStream(pipeHandle, [stream](std::string& messages) {
      bool unmade = stream->NextMessages(messages, kEntriesPerPiece);
      fflush(nullptr);
      return unmade;
    });
  }
  return Read(buffer, bytes, "R2") != ReadResult::Broken;
}

}  // namespace

void SetPipeDropNoteInterval(std::chrono::milliseconds interval) {
  CritSec lock;
  dropNoteMs = interval.count();
  junk.clear();  // what an earlier interval told does not hold back the next line
}

void PipeServer() {
  CritSec lock;
  uint16_t rc = DosCreateNPipe(kPipeName, pipeHandle, NP_ACCESS_DUPLEX | NP_NOINHERIT,
                               NP_WAIT | NP_TYPE_MESSAGE | NP_READMODE_MESSAGE | 1, kBufferSize,
                               kBufferSize, 10000);
  if (rc != 0) {
    LOG(kLogBoth, "ERROR: DosCreateNPipe() RC: %ld", static_cast<long>(rc));
    FatalExit(kFatalPipe, "DosCreateNPipe()!  RC: %ld", static_cast<long>(rc));
  }
  char buffer[kBufferSize];
  for (;;) {
    rc = DosConnectNPipe(pipeHandle, ConnectWait());
    if (rc == ERROR_TIMEOUT) {  // nobody came: only drops and junk to tell
      TellDropped();
      TellJunk();
      continue;
    }
    if (rc != 0) {
      LOG(kLogBoth, "ERROR: Can't Connect Pipe! RC: %ld", static_cast<long>(rc));
      FatalExit(kFatalPipe, "DosConnectNPipe()!  RC: %ld", static_cast<long>(rc));
    }
    if (!Serve(buffer))
      break;
    rc = DosDisConnectNPipe(pipeHandle);
    TellDropped();
    if (rc == ERROR_BROKEN_PIPE) {
      LOG(kLogBoth, "ERROR: (DDCNP) BROKEN PIPE!  RC: %ld", static_cast<long>(rc));
    } else if (rc == ERROR_BAD_PIPE) {
      LOG(kLogBoth, "ERROR: (DDCNP) BAD PIPE!  RC: %ld", static_cast<long>(rc));
    } else if (rc != 0) {
      LOG(kLogBoth, "ERROR: (DDCNP) Something wrong with PIPE!");
      break;
    }
  }
  DosDisConnectNPipe(pipeHandle);
  DosClose(pipeHandle);
  FatalExit(kFatalMessage, "%s", "Unknown Error");
}
