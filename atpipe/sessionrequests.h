// The command pipe's requests for running sessions and kept runs. Older clients never send
// them; every other request and reply stays as it is.
//
//   SESSION = FE "TTY" FA verb FA number [FA k]   number: a data-file entry
//     SCREEN  -> the screen's 25 rows, one message each, then FE "EOD" FE; with k "C" each row
//                carries the escape sequences of its colours and attributes
//     OUTPUT  -> FE "0" and the absolute path of the k-th latest kept run (1: the latest)
//     FOLLOW  -> FE "0" with a stream socket that carries the run's text so far (with k, its
//                last k lines) and then each line once the program has finished it, then the last
//                screen; closed when the run has been kept
//     ATTACH  -> FE "0" with a stream socket that carries the screen drawn for the client's
//                terminal and then what changes on it; the client sends its size and keys in
//                frames (terminals/sessionviewers.h)
//   errors: FE "NOENTRY" (no such entry), FE "NOSESSION" (no running session),
//           FE "NOJUMP" (the session may not be selected), FE "NORUN" (no such kept run)
#pragma once

#include <string>
#include <vector>

// The socket that a request hands to the client with its last reply (FOLLOW, ATTACH). The
// holder owns it: the pipe server takes it to send it; one never taken is closed.
class HandOver {
 public:
  HandOver() = default;
  ~HandOver();
  HandOver(const HandOver&) = delete;
  HandOver& operator=(const HandOver&) = delete;
  void Give(int socket);  // a socket given before is closed
  int Take();             // -1 none; the caller owns it from now on

 private:
  int socket_ = -1;
};

// Carries out a session request (true) under the process lock; false when request is another.
bool SessionRequest(const std::string& request,
                    std::vector<std::string>& replies,
                    HandOver& handOver);
