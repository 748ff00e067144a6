#include "atpipe/protocol.h"

#include <cstdio>

#include "atpipe/atfile.h"
#include "atpipe/atrequests.h"
#include "atpipe/historyrequest.h"
#include "atpipe/listreply.h"
#include "atpipe/sessionrequests.h"
#include "common/text.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "queue/launchhooks.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"
#include "ui/mainscreen.h"

namespace {

bool Selected(const QueueEntry& e, const std::string& target) {
  size_t mark = target.find(kNumberMark);
  if (mark != std::string::npos && mark > 0 && target.find_first_not_of("0123456789") == mark &&
      ReadDecimal(target.substr(0, mark)) == e.queueNo) {
    return true;
  }
  if (UpperAscii(target) == kAllTarget)
    return true;
  return target.size() <= kSetTargetCapacity &&
         UpperAscii(e.program).find(UpperAscii(target)) != std::string::npos;
}

// Applies the action to a selected entry; true when it applied.
bool Apply(long action, QueueEntry* e) {
  switch (action) {
    case kSetRelease:
      return SetSkipped(*e, false);
    case kSetSkip:
      return SetSkipped(*e, true);
    case kSetStart:
      LaunchEntry(kRunProgram, e);
      return true;
    case kSetStop:
      if (e->state != Running)
        return false;
      StopEntry(*e);
      return MarkStopping(*e);
    default:
      return false;
  }
}

void Set(const std::string& request, std::vector<std::string>& replies) TVX_REQUIRES(processLock) {
  std::vector<std::string> fields = FieldsDroppingEmpty(request);
  if (fields.size() >= 3) {
    long action = ReadDecimal(fields[1]);
    const std::string& target = fields[2];
    for (QueueEntry* e : scheduler.queueList()) {
      if (!Selected(*e, target) || !Apply(action, e))
        continue;
      PaintState(e);
      replies.push_back(StatusRecord(*e, false));
    }
  }
  replies.push_back(kEodReply);
}

void Info(const std::string& request, std::vector<std::string>& replies) TVX_REQUIRES(processLock) {
  const EntryList& queueList = scheduler.queueList();
  const EntryList& atList = scheduler.atList();
  char selector = request.size() > 5 ? request[5] : '\0';
  bool q = selector == 'Q', a = selector == 'A', t = selector == 'T';
  bool everything = !q && !a && !t;
  if (q || everything)
    for (QueueEntry* e : queueList)
      replies.push_back(StatusRecord(*e, false));
  if (atList.count != 0 && (a || t || everything)) {
    replies.push_back(kAtSectionReply);
    for (QueueEntry* e : atList)
      replies.push_back(StatusRecord(*e, t));
  }
  if (atList.count == 0 && (a || t))
    replies.push_back(kNoAtReply);
  replies.push_back(TotalsRecord());
}

}  // namespace

std::string StatusRecord(const QueueEntry& e, bool extended) {
  char head[96];
  snprintf(head, sizeof head, "%03d\xFA%d\xFA%d\xFA%d\xFA%d\xFA%d\xFA", e.queueNo, e.typeOverride,
           e.sessionType, e.screenMode, e.minimized, e.notFound);
  std::string record = head + e.program + kFieldMark + std::string(e.options()) + kFieldMark +
                       std::to_string(e.state);
  if (extended)
    (record += kFieldMark).append(e.atTime().value_or(""));
  return record;
}

std::string TotalsRecord() {
  const EntryList& queueList = scheduler.queueList();
  const EntryList& atList = scheduler.atList();
  std::string record;
  for (int type = 0; type < 3; ++type) {
    record += std::to_string(queueList.entryCount[type] + atList.entryCount[type]) + kFieldMark;
    record += std::to_string(queueList.runningCount[type] + atList.runningCount[type]) + kFieldMark;
  }
  record +=
      std::to_string(atList.count) + kFieldMark + std::to_string(queueList.count) + kFieldMark;
  return record + kEodReply;
}

RequestOutcome Dispatch(const std::string& request, std::vector<std::string>& replies) {
  HandOver dropped;
  return Dispatch(request, replies, dropped);
}

RequestOutcome Dispatch(const std::string& request,
                        std::vector<std::string>& replies,
                        HandOver& handOver,
                        std::unique_ptr<ListReplyStream>* list) {
  CritSec lock;
  if (request == kTermRequest)
    return kTerminate;
  if (SessionRequest(request, replies, handOver))
    return kServed;
  if (request.size() >= 4 && request[0] == '\xFE' && UpperAscii(request.substr(1, 3)) == "VER") {
    replies.push_back(kVersionReply);
  } else if (request.rfind(kAtLinePrefix, 0) == 0) {
    std::string line = request;
    replies.push_back("\xFE" + std::to_string(Process_ATLine(line, 0)));
  } else if (request == kPauseRequest) {
    SetPaused(1);
  } else if (request == kResumeRequest) {
    SetPaused(0);
  } else if (request == kListRequest) {
    if (list) {
      *list = std::make_unique<ListReplyStream>();
    } else {
      ListReply(replies);
    }
  } else if (request.find(kSetWord) != std::string::npos) {
    Set(request, replies);
  } else if (request.find(kInfoWord) != std::string::npos) {
    Info(request, replies);
  } else {
    // newer requests only where no older one fits
    if (!HistoryRequest(request, replies))
      AtRequest(request, replies);
  }
  return kServed;
}
