// The command pipe's request for the run history (terminals/runhistory.h). Older clients never
// send it; every other request and reply stays as it is.
//
//   HISTORY = FE "HISTORY" FE [number]
//     -> FE "0", the absolute paths of the history files, one message each, then FE "EOD" FE:
//        for a data-file entry, its runs' and its macro checks' histories (those that exist);
//        without a number, every history in the kept output (AT entries and entries gone too)
//     -> FE "NOENTRY" when no data-file entry has the number, FE "1" when it is no number
// The client reads the files itself, so the process lock is held only to find them.
#pragma once

#include <string>
#include <vector>

// Carries out the request (true) under the process lock; false when request is another.
bool HistoryRequest(const std::string& request, std::vector<std::string>& replies);
