/*
 * Serves requests about an entry's session: its screen, a live stream of it, or the path of a kept
 * run. SessionRequest checks the words, then the entry, then whether it runs, and the first check
 * that fails decides the error reply. For streams, Viewer makes a socket pair, gives one end to
 * the viewer code and leaves the other in the HandOver, which owns it until the caller takes it.
 */
#include "atpipe/sessionrequests.h"

#include <sys/socket.h>
#include <unistd.h>

#include "common/text.h"
#include "common/wire.h"
#include "platform/critsec.h"
#include "platform/paths.h"
#include "platform/sessions.h"
#include "queue/outputfolder.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"
#include "terminals/sessionviewers.h"

namespace {

bool Number(const std::string& word, long& value) {
  // On failure value is left alone. Five digits at most keep the number small, but 99999 still
  // passes, so callers check the range.
  if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = ReadDecimal(word);
  return true;
}

// A viewer on a socket whose other end goes to the client; NOSESSION when it cannot be had.
std::string Viewer(uint64_t run, bool attach, long lastLines, HandOver& handOver) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return kNoSessionReply;
  if (!(attach ? AttachViewer(run, pair[0]) : FollowTranscript(run, pair[0], lastLines))) {
    // The client's end has not been handed over yet, so it must be closed here.
    close(pair[1]);
    return kNoSessionReply;
  }
  handOver.Give(pair[1]);
  return kOkReply;
}

}  // namespace

HandOver::~HandOver() {
  if (socket_ >= 0)
    close(socket_);
}

void HandOver::Give(int socket) {
  if (socket_ >= 0)
    close(socket_);
  socket_ = socket;
}

int HandOver::Take() {
  int socket = socket_;
  // Giving up the socket here keeps the destructor from closing it a second time under its new
  // owner.
  socket_ = -1;
  return socket;
}

bool SessionRequest(const std::string& request,
                    std::vector<std::string>& replies,
                    HandOver& handOver) {
  if (request.rfind(kSessionPrefix, 0) != 0)
    return false;
  CritSec lock;
  std::vector<std::string> words = FieldsKeepingEmpty(request.substr(kSessionPrefix.size()));
  long number = 0, k = -1;
  const std::string verb = words.empty() ? std::string() : UpperAscii(words[0]);
  // Only SCREEN takes the letter C in place of a number; after any other verb it fails the number
  // test below.
  bool colors = verb == "SCREEN" && words.size() == 3 && UpperAscii(words[2]) == "C";
  if (words.size() < 2 || words.size() > 3 || !Number(words[1], number) ||
      (words.size() == 3 && !colors && !Number(words[2], k)) || (verb == "OUTPUT" && k == 0)) {
    replies.push_back(kBadRequestReply);
    return true;
  }
  QueueEntry* e =
      number >= 1 && number <= 65535 ? FindQueue(static_cast<uint16_t>(number)) : nullptr;
  if (!e) {
    replies.push_back(kNoEntryReply);
    return true;
  }
  // Answered before the running check, so kept runs can be fetched after the program has ended.
  // Only program runs are looked up, not macro checks.
  if (verb == "OUTPUT") {
    std::vector<std::string> kept = KeptRuns(KeptOutputRoot(), OutputFolderOf(kRunProgram, *e));
    // No k means the latest run. With k at least 1 the index k - 1 cannot go below zero: k 2 reads
    // kept[1], and an empty list gives NORUN even for k 1.
    if (k < 0)
      k = 1;
    if (static_cast<size_t>(k) > kept.size()) {
      replies.push_back(kNoRunReply);
    } else {
      replies.push_back(kOkReply);
      replies.push_back(AbsolutePath(kept[static_cast<size_t>(k - 1)]));
    }
    return true;
  }
  // A macro check counts as running too, but without an output run there is nothing to show or
  // follow.
  bool running = (e->state == Running || e->state == MacroCHK) && e->outputRun != 0;
  if (!running) {
    replies.push_back(kNoSessionReply);
  } else if (verb == "SCREEN") {
    RunSnapshot shown;
    SnapshotRun(e->outputRun, shown);
    for (std::string& row :
         CapturedRows(shown.cells, SessionScreen::kRows, SessionScreen::kCols, colors))
      replies.push_back(std::move(row));
    replies.push_back(kEodReply);
  } else if (verb == "FOLLOW") {
    // Without a third word k is still -1, which stands for the whole text so far.
    replies.push_back(Viewer(e->outputRun, false, k, handOver));
  } else if (verb == "ATTACH") {
    // The session is selected first, and a refusal answers NOJUMP before any socket is made.
    // Viewer ignores k when attaching.
    replies.push_back(DosSelectSession(e->sessionId) != 0
                          ? kNoJumpReply
                          : Viewer(e->outputRun, true, k, handOver));
  } else {
    // An unknown verb gets this far only for a running entry; for others NOENTRY or NOSESSION
    // comes first.
    replies.push_back(kBadRequestReply);
  }
  return true;
}
