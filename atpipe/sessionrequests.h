// The command pipe's requests for running sessions and kept runs. Older clients never send
// them; every other request and reply stays as it is.
//
//   SESSION = FE "TTY" FA verb FA number [FA k]   number: a data-file entry
//     SCREEN  -> the screen's rows, one message each, then FE "EOD" FE
//     OUTPUT  -> FE "0" and the absolute path of the k-th latest kept run (1: the latest)
//     FOLLOW  -> FE "0" with a stream socket that carries the run's text so far and then its
//                output as it comes, closed when the run ends
//     ATTACH  -> FE "0" with a stream socket that carries the screen and then the output; what
//                the client sends goes to the program as keys
//   errors: FE "NOENTRY" (no such entry), FE "NOSESSION" (no running session),
//           FE "NOJUMP" (the session may not be selected), FE "NORUN" (no such kept run)
#pragma once

#include <string>
#include <vector>

// Carries out a session request (true) under the process lock; false when request is another.
bool SessionRequest(const std::string& request, std::vector<std::string>& replies);

// The socket to hand to the client with the last reply of the request just served; -1 none.
// The caller owns it (and closes it once handed over).
int TakeHandOver();
