#include "atpipe/pipeserver.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atpipe/listreply.h"
#include "atpipe/protocol.h"
#include "atpipe/sessionrequests.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "platform/npipe.h"

namespace {

constexpr uint32_t kBufferSize = 256;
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

// How long the next connect may wait: until the untold drops are due, else for ever.
uint32_t ConnectWait() {
  if (droppedUntold == 0 || !lastDropNote)
    return kWaitForever;
  auto due = *lastDropNote + std::chrono::milliseconds(dropNoteMs.load());
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Steady::now()).count();
  return static_cast<uint32_t>(std::clamp<int64_t>(left + 1, 1, 1 << 30));
}

// False when the client takes no reply in time and is dropped. A reply may hand the client a
// descriptor (a session's stream).
bool WriteReply(const std::string& text, int handOver) {
  uint32_t written = 0;
  uint32_t size = static_cast<uint32_t>(text.size() + 1);
  uint16_t rc = handOver >= 0
                    ? DosWriteWithHandle(pipeHandle, text.c_str(), size, handOver, written)
                    : DosWrite(pipeHandle, text.c_str(), size, written);
  if (rc == ERROR_TIMEOUT) {
    NoteDropped();
    return false;
  }
  if (rc == ERROR_BROKEN_PIPE) {
    LOG(kLogBoth, "ERROR: (W) BROKEN PIPE!  RC: %ld", static_cast<long>(rc));
    return true;
  }
  if (rc != 0)
    LOG(kLogBoth, "ERROR: (W) RC: %ld", static_cast<long>(rc));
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
    LOG(kLogBoth, "ERROR: (%s) BROKEN PIPE!  RC: %ld", which, static_cast<long>(rc));
    bytes = 0;
    return ReadResult::Done;
  }
  if (rc == ERROR_MORE_DATA) {
    LOG(kLogBoth, "ERROR: (%s) MORE DATA!  RC: %ld  BR: %ld", which, static_cast<long>(rc),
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
  std::unique_ptr<ListReplyStream> list;
  if (Dispatch(RequestText(buffer, bytes), replies, given, &list) == kTerminate)
    FatalExit(kExitNormal, "%s", "");
  int handOver = given.Take();
  bool taken = true;
  for (size_t i = 0; i < replies.size() && taken; ++i)
    taken = WriteReply(replies[i], i + 1 == replies.size() ? handOver : -1);
  if (handOver >= 0)
    close(handOver);
  if (!taken)
    return true;
  if (list) {
    // Made in pieces as the client takes them, beside the other clients.
    std::shared_ptr<ListReplyStream> stream(std::move(list));
    DosWriteStream(pipeHandle, [stream](std::string& messages) {
      bool more = stream->NextMessages(messages);
      fflush(nullptr);
      return more;
    });
  }
  return Read(buffer, bytes, "R2") != ReadResult::Broken;
}

}  // namespace

void SetPipeDropNoteInterval(std::chrono::milliseconds interval) {
  dropNoteMs = interval.count();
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
    if (rc == ERROR_TIMEOUT) {  // nobody came: only drops to tell
      TellDropped();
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
