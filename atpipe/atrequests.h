// The command pipe's requests for AT entries by id (atpipe/atid.h) and for the scheduler's
// state. Older clients never send them; every other request and reply stays as it is.
//
//   ATQ    = FE "ATQ" FE      -> one record per AT entry in list order, then FE "EOD" FE
//            record: id FA state FA run date FA run time FA program line
//   ATRM   = FE "ATRM" FA id  -> FE "0" removed, FE "NOENTRY" no AT entry has the id,
//                                FE "STARTED" it has started and can no longer be removed
//   STATE  = FE "STATE" FE    -> "paused" FA "1" or "0"
//
// state is its number (1 Ready .. 7 Held); run date and time stand as the AT line wrote them;
// the program line is the AT line after its entered-on words (switches, program, arguments),
// last so that a separator byte in it keeps the record together.
#pragma once

#include <string>
#include <vector>

// Carries out one of these requests (true) under the process lock; false when request is another.
bool AtRequest(const std::string& request, std::vector<std::string>& replies);
