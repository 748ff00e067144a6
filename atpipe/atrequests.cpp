#include "atpipe/atrequests.h"

#include "atpipe/atfile.h"
#include "atpipe/atid.h"
#include "platform/critsec.h"
#include "queue/queue.h"
#include "ui/mainscreen.h"

namespace {

const char FA = '\xFA';

// The line after its first words: the marker, the run date and time, the entered-on words.
std::string ProgramLine(const std::string& line) {
  size_t pos = 0;
  for (int word = 0; word < 5; ++word) {
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return "";
    pos = line.find_first_of(" \t", pos);
    if (pos == std::string::npos) return "";
  }
  pos = line.find_first_not_of(" \t", pos);
  return pos == std::string::npos ? "" : line.substr(pos);
}

void AtQueue(std::vector<std::string>& replies) {
  for (const QueueEntry* e = atList.head; e; e = e->next) {
    std::string atTime = e->atTime.value_or("");
    if (atTime.find(FA) == std::string::npos) atTime += FA;  // always a date and a time field
    replies.push_back(AtEntryId(e->lineText) + FA + std::to_string(e->state) + FA + atTime + FA +
                      ProgramLine(e->lineText));
  }
  replies.push_back("\xFE" "EOD" "\xFE");
}

}  // namespace

bool AtRequest(const std::string& request, std::vector<std::string>& replies) {
  CritSec lock;
  static const std::string kRemove = std::string("\xFE" "ATRM") + FA;
  if (request == "\xFE" "ATQ" "\xFE") {
    AtQueue(replies);
  } else if (request.rfind(kRemove, 0) == 0) {
    switch (RemoveAtEntries(request.substr(kRemove.size()))) {
      case kAtRemoved: replies.push_back("\xFE" "0"); break;
      case kAtNoEntry: replies.push_back("\xFE" "NOENTRY"); break;
      case kAtStarted: replies.push_back("\xFE" "STARTED"); break;
    }
  } else if (request == "\xFE" "STATE" "\xFE") {
    replies.push_back(std::string("paused") + FA + (paused ? "1" : "0"));
  } else {
    return false;
  }
  return true;
}
