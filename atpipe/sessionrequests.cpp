#include "atpipe/sessionrequests.h"

#include <sys/socket.h>
#include <unistd.h>

#include <climits>

#include "common/text.h"
#include "engine/launcher.h"
#include "platform/critsec.h"
#include "platform/sessions.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "terminals/keptoutput.h"
#include "terminals/sessionoutput.h"

namespace {

const std::string kPrefix = "\xFE" "TTY" "\xFA";
const std::string kOk = "\xFE" "0";
int handOver = -1;

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\xFA') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return words;
}

bool Number(const std::string& word, long& value) {
  if (word.empty() || word.size() > 5 || word.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = ReadDecimal(word);
  return true;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + path;
}

std::string Follow(uint64_t run, bool interactive) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return "\xFE" "NOSESSION";
  if (!FollowRun(run, pair[0], interactive, interactive, !interactive)) {
    close(pair[1]);
    return "\xFE" "NOSESSION";
  }
  handOver = pair[1];
  return kOk;
}

}  // namespace

bool SessionRequest(const std::string& request, std::vector<std::string>& replies) {
  if (request.rfind(kPrefix, 0) != 0) return false;
  CritSec lock;
  std::vector<std::string> words = Words(request.substr(kPrefix.size()));
  long number = 0, k = 1;
  if (words.size() < 2 || !Number(words[1], number) || (words.size() > 2 && !Number(words[2], k)) ||
      k < 1) {
    replies.push_back("\xFE" "1");
    return true;
  }
  const std::string verb = UpperAscii(words[0]);
  QueueEntry* e = number >= 1 && number <= 65535 ? FindQueue(static_cast<uint16_t>(number)) : nullptr;
  if (!e) {
    replies.push_back("\xFE" "NOENTRY");
    return true;
  }
  if (verb == "OUTPUT") {
    std::vector<std::string> kept = KeptRuns(KeptOutputRoot(), OutputFolderOf(0, *e));
    if (static_cast<size_t>(k) > kept.size()) {
      replies.push_back("\xFE" "NORUN");
    } else {
      replies.push_back(kOk);
      replies.push_back(AbsolutePath(kept[static_cast<size_t>(k - 1)]));
    }
    return true;
  }
  bool running = (e->state == Running || e->state == MacroCHK) && e->outputRun != 0;
  if (!running) {
    replies.push_back("\xFE" "NOSESSION");
  } else if (verb == "SCREEN") {
    std::string text = RunScreenText(e->outputRun);
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      replies.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    replies.push_back("\xFE" "EOD" "\xFE");
  } else if (verb == "FOLLOW") {
    replies.push_back(Follow(e->outputRun, false));
  } else if (verb == "ATTACH") {
    replies.push_back(DosSelectSession(e->sessionId) != 0 ? "\xFE" "NOJUMP" : Follow(e->outputRun, true));
  } else {
    replies.push_back("\xFE" "1");
  }
  return true;
}

int TakeHandOver() {
  int fd = handOver;
  handOver = -1;
  return fd;
}
