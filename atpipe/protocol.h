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
#pragma once

#include <string>
#include <vector>

struct QueueEntry;

constexpr const char* kVersionReply = "1.20g Vodi";
constexpr size_t kRequestCapacity = 255;
constexpr size_t kSetTargetCapacity = 63;

enum RequestOutcome { kServed, kTerminate };

// Carries out one request under the process lock and collects its replies in order.
RequestOutcome Dispatch(const std::string& request, std::vector<std::string>& replies);

std::string StatusRecord(const QueueEntry& entry, bool extended);
std::string TotalsRecord();
