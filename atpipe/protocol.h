// The command pipe's messages, byte for byte. A request is one text (at most 255 bytes); the
// replies are texts, each sent with its terminating NUL as one message. Markers: 0xFE opens
// (and for some closes) a keyword, 0xFA separates the fields of a record, 0xF8 follows an entry
// number in a SET target.
//
//   TERM   = FE "TERM" FE                       -> Tavrix stops, no reply
//   VER    = FE "VER" ...   (any case)          -> "1.20g Vodi"
//   AT     = "@ " AT line                       -> FE "0" | FE "1" | FE "2"
//   pause  = FE "P",  resume = FE "R"           -> no reply
//   SET    = ...FE "SET"... FA action FA target -> status records, FE "EOD" FE
//   INFO   = ...FA "INFO"..., selector byte 6   -> records, [FE "AT" records | FE "NOAT!"], totals
//   LIST   = FE "LIST" FE                       -> entry records, AT records, end record
//   ATQ, ATRM, STATE: atpipe/atrequests.h; TTY: atpipe/sessionrequests.h;
//   HISTORY: atpipe/historyrequest.h
//
// LIST records, one message each, in list order:
//   entry  "Q" FA number FA state FA next due FA last start FA last rc FA program FA options
//   took   "D" FA number FA seconds: after its entry record, once a run has ended (older
//          clients pass it over)
//   AT     "A" FA number FA state FA run date FA run time FA due FA program FA options
//   paused "paused" FA "1", only while Tavrix is paused (older clients pass it over)
//   end    now FA FE "EOD" FE
// number "%03d"; state its number (1 Ready .. 7 Held); times are local, minutes as
// "YYYY-MM-DD HH:MM", now and last start with ":SS" behind. Next due is the first minute after
// the current one that the clock will find due, empty for never; last start and last rc are
// empty before the first run and its end. Run date and time stand as the AT line wrote them;
// due is that minute when it is still to come and the clock's stamp can meet it, else empty.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/wire.h"
#include "platform/critsec.h"

struct QueueEntry;

constexpr const char* kVersionReply = "1.20g Vodi";

enum RequestOutcome { kServed, kTerminate };

// Carries out one request under the process lock and collects its replies in order; a socket
// that goes to the client with the last reply is left in handOver.
// When pieced is given, a LIST or INFO reply is left there to be made in pieces instead.
class HandOver;
class PiecedReply;
RequestOutcome Dispatch(const std::string& request,
                        std::vector<std::string>& replies,
                        HandOver& handOver,
                        std::unique_ptr<PiecedReply>* pieced = nullptr);
// As above; a socket for the client is closed.
RequestOutcome Dispatch(const std::string& request, std::vector<std::string>& replies);

std::string StatusRecord(const QueueEntry& entry, bool extended);
void AppendStatusRecord(std::string& out, const QueueEntry& entry, bool extended);
std::string TotalsRecord() TVX_REQUIRES(processLock);
