/*
 * Sorts each command pipe request to its handler and formats the SET, INFO and totals records.
 * Dispatch holds the process lock while it picks the handler and collects short replies; a LIST or
 * INFO reply is handed back as an object when the caller gave a place for one, and is otherwise
 * made whole on the spot. INFO keeps its position in a walk over the queue list and then the AT
 * list, so that it can stop between entries and take the lock anew for each piece.
 */
#include "atpipe/protocol.h"

#include "atpipe/atfile.h"
#include "atpipe/atrequests.h"
#include "atpipe/historyrequest.h"
#include "atpipe/listreply.h"
#include "atpipe/replypieces.h"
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
  // At least one digit and nothing but digits must stand before the mark; what follows it is
  // ignored. A number that is not this entry's falls through to the name tests.
  if (mark != std::string::npos && mark > 0 && target.find_first_not_of("0123456789") == mark &&
      ReadDecimal(target.substr(0, mark)) == e.queueNo) {
    return true;
  }
  if (UpperAscii(target) == kAllTarget)
    return true;
  // The target matches anywhere in the program name, whatever the case of its ASCII letters. One
  // over the capacity matches no name, rather than being cut to a shorter text that could match
  // more.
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
      // The start counts as applied whatever becomes of the launch, so the entry gets its status
      // record either way.
      LaunchEntry(kRunProgram, e);
      return true;
    case kSetStop:
      // An entry that is not running is left alone and gets no record in the reply.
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
  // A request with fewer than three fields changes nothing and is answered with the end record
  // alone.
  if (fields.size() >= 3) {
    long action = ReadDecimal(fields[1]);
    const std::string& target = fields[2];
    for (QueueEntry* e : scheduler.queueList()) {
      // Apply runs only for selected entries. The paint and the record come after it, so both show
      // the new state.
      if (!Selected(*e, target) || !Apply(action, e))
        continue;
      PaintState(e);
      replies.push_back(StatusRecord(*e, false));
    }
  }
  replies.push_back(kEodReply);
}

// INFO's records in pieces: every entry's status, the AT section, then the totals.
class InfoReply : public PiecedReply {
 public:
  // selector: 'Q' the queue list, 'A' the AT list, 'T' the AT list with run times, else both.
  explicit InfoReply(char selector)
      : queue_(selector != 'A' && selector != 'T'),
        at_(selector != 'Q'),
        times_(selector == 'T'),
        walk_(queue_ ? EntryWalk::kQueueList : EntryWalk::kAtList) {}

  bool NextMessages(std::string& messages, size_t most) override {
    CritSec lock;
    for (size_t n = 0; n < most && walk_.part() != EntryWalk::kEnd; ++n) {
      // This comes before the test for an entry, so that an empty AT list can still be answered.
      // On false the walk has ended, and the totals follow in this same call.
      if (walk_.part() == EntryWalk::kAtList && !atOpened_ && !OpenAtSection(messages))
        break;
      const QueueEntry* e = walk_.Current();
      if (!e) {
        walk_.NextPart();
        continue;
      }
      AppendStatusRecord(messages, *e, walk_.part() == EntryWalk::kAtList && times_);
      messages += '\0';
      walk_.Advance();
    }
    if (walk_.part() != EntryWalk::kEnd)
      return true;
    (messages += TotalsRecord()) += '\0';
    return false;
  }

 private:
  // Its head, or why there is none; false when the AT part ends here.
  bool OpenAtSection(std::string& messages) TVX_REQUIRES(processLock) {
    // Set before anything else, because the walk may still stand on the AT list when the next
    // piece begins, and the head must go out once.
    atOpened_ = true;
    const EntryList& atList = scheduler.atList();
    if (atList.count != 0 && at_) {
      (messages += kAtSectionReply) += '\0';
      return true;
    }
    // The notice of an empty list goes out only when the AT list alone was asked for. With both
    // lists wanted, or the queue list alone, the reply goes straight on to the totals.
    if (atList.count == 0 && !queue_)
      (messages += kNoAtReply) += '\0';
    walk_.End();
    return false;
  }

  // queue_ must stay declared before walk_, whose initializer reads it to choose the first list.
  bool queue_, at_, times_;
  bool atOpened_ = false;
  EntryWalk walk_;
};

}  // namespace

void AppendStatusRecord(std::string& out, const QueueEntry& e, bool extended) {
  AppendDecimal(out, e.queueNo, 3);
  for (int flag : {e.typeOverride, e.sessionType, e.screenMode, e.minimized, e.notFound}) {
    out += kFieldMark;
    AppendSigned(out, flag);
  }
  ((out += kFieldMark) += e.program) += kFieldMark;
  (out += e.options()) += kFieldMark;
  AppendDecimal(out, e.state);
  if (extended)
    (out += kFieldMark) += e.atTime().value_or("");
}

std::string StatusRecord(const QueueEntry& e, bool extended) {
  std::string record;
  AppendStatusRecord(record, e, extended);
  return record;
}

std::string TotalsRecord() {
  const EntryList& queueList = scheduler.queueList();
  const EntryList& atList = scheduler.atList();
  std::string record;
  // Each type gives two numbers summed over both lists: with 2 and 1 entries, of which 1 and 0 are
  // running, the pair is 3 and 1. The AT count and the queue count follow, in that order.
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
                        std::unique_ptr<PiecedReply>* pieced) {
  // The lock ends with this call; a pieced reply takes it again by itself for each piece.
  CritSec lock;
  if (request == kTermRequest)
    return kTerminate;
  if (SessionRequest(request, replies, handOver))
    return kServed;
  // The order of these tests matters: the SET and INFO words are looked for anywhere in the
  // request, so an AT line with such a word among its arguments must be caught by its prefix
  // first.
  if (request.size() >= 4 && request[0] == '\xFE' && UpperAscii(request.substr(1, 3)) == "VER") {
    replies.push_back(kVersionReply);
  } else if (request.rfind(kAtLinePrefix, 0) == 0) {
    // Process_ATLine takes its line by a non-const reference, so it is given a copy.
    std::string line = request;
    replies.push_back("\xFE" + std::to_string(Process_ATLine(line, 0)));
  } else if (request == kPauseRequest) {
    // Pausing and resuming add no reply of their own.
    SetPaused(1);
  } else if (request == kResumeRequest) {
    SetPaused(0);
  } else if (request == kListRequest) {
    if (pieced) {
      *pieced = std::make_unique<ListReplyStream>();
    } else {
      ListReply(replies);
    }
  } else if (request.find(kSetWord) != std::string::npos) {
    Set(request, replies);
  } else if (request.find(kInfoWord) != std::string::npos) {
    // The sixth byte selects the list. A shorter request passes a NUL, which stands for both
    // lists.
    auto info = std::make_unique<InfoReply>(request.size() > 5 ? request[5] : '\0');
    if (pieced) {
      *pieced = std::move(info);
    } else {
      AllReplies(*info, replies);
    }
  } else {
    // newer requests only where no older one fits
    if (!HistoryRequest(request, replies))
      AtRequest(request, replies);
  }
  // A request that no handler knows also ends here, counted as served and without a reply.
  return kServed;
}
