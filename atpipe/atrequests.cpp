/*
 * Answers the pipe requests that list the AT entries, remove one by its id or tell whether the
 * scheduler is paused. AtRequest tries the three request forms in turn under the process lock and
 * appends the replies of the one that fits. Ids are worked out anew from each entry's line text,
 * so the id a client got from a listing still names the entry as long as that text is the same.
 */
#include "atpipe/atrequests.h"

#include "atpipe/atfile.h"
#include "atpipe/atid.h"
#include "common/wire.h"
#include "platform/critsec.h"
#include "queue/queue.h"
#include "queue/schedulerstate.h"
#include "ui/mainscreen.h"

namespace {

const char FA = kFieldMark;

// The line after its first words: the marker, the run date and time, the entered-on words.
std::string ProgramLine(const std::string& line) {
  size_t pos = 0;
  // A line that ends before or with the fifth word gives an empty text; its record then ends with
  // an empty last field.
  for (int word = 0; word < 5; ++word) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos)
      return "";
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos)
      return "";
  }
  pos = line.find_first_not_of(" \t", pos);
  return pos == std::string::npos ? "" : line.substr(pos);
}

void AtQueue(std::vector<std::string>& replies) TVX_REQUIRES(processLock) {
  for (const QueueEntry* e : scheduler.atList()) {
    std::string atTime(e->atTime().value_or(""));
    if (atTime.find(FA) == std::string::npos)
      atTime += FA;  // always a date and a time field
    replies.push_back(AtEntryId(e->lineText) + FA + std::to_string(e->state) + FA + atTime + FA +
                      ProgramLine(e->lineText));
  }
  replies.push_back(kEodReply);
}

}  // namespace

bool AtRequest(const std::string& request, std::vector<std::string>& replies) {
  CritSec lock;
  if (request == kAtQueueRequest) {
    AtQueue(replies);
  } else if (request.rfind(kAtRemovePrefix, 0) == 0) {
    switch (RemoveAtEntries(request.substr(kAtRemovePrefix.size()))) {
      case kAtRemoved:
        replies.push_back(kOkReply);
        break;
      case kAtNoEntry:
        replies.push_back(kNoEntryReply);
        break;
      case kAtStarted:
        replies.push_back(kStartedReply);
        break;
    }
  } else if (request == kStateRequest) {
    replies.push_back(std::string("paused") + FA + (scheduler.paused() ? "1" : "0"));
  } else {
    // The replies are untouched at this point, so the caller may try another handler.
    return false;
  }
  return true;
}
