// The session manager: a session is a child process in a process group of its own, with its
// standard streams on a terminal of its own (see sessionterminal.h), no other descriptor, and
// its directory set in the child. A start that cannot have its terminal (no descriptors or
// pseudo-terminals left) fails with ERROR_SMG_NO_SESSIONS and starts nothing; while sessions
// run that will give theirs back, it says it may wait for one (waitForTerminal). Session ids are
// small numbers, reused only after the end was put on the termination queue. Ends are reported
// there as (session id, result): the exit status, or 128 plus the signal number. Behind it, one
// file a duty: one start (sessionspawn.h), a batch side by side (startpool.h), the ids and the
// reaper (sessiontable.h), the sessions' environment (sessionenvironment.h), background programs
// (backgroundprograms.cpp), the directory of the next start (currentdir.cpp).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/critsec.h"

// Values of the start request.
constexpr uint16_t SSF_FGBG_FORE = 0, SSF_FGBG_BACK = 1;
constexpr uint16_t SET_SESSION_UNCHANGED = 0, SET_SESSION_NON_SELECTABLE = 2;
constexpr uint16_t STOP_SESSION_SPECIFIED = 0;

constexpr uint16_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint16_t ERROR_SMG_SESSION_NOT_FOUND = 369;
constexpr uint16_t ERROR_SMG_NO_SESSIONS = 370;
constexpr uint16_t ERROR_SMG_START_IN_BACKGROUND = 457;

// What a start is asked for. Every session is a child whose end goes to the termination queue,
// with Tavrix's environment and the directory of the start: nothing here says otherwise.
struct STARTDATA {
  uint16_t FgBg = SSF_FGBG_BACK;
  std::string PgmTitle;
  std::string PgmName;
  std::string PgmInputs;
  // PgmName is the command processor: inputs " /c TEXT" run TEXT through it as "-c TEXT".
  bool viaCommandProcessor = false;
};

struct STATUSDATA {
  uint16_t Length = 6;
  uint16_t SelectInd = SET_SESSION_UNCHANGED;
  uint16_t BondInd = SET_SESSION_UNCHANGED;
};

struct SessionStart {
  uint16_t rc = 0;
  uint32_t sessionId = 0;
  uint32_t processId = 0;
  int output = -1;  // Tavrix's side of the session's terminal; the caller owns it
  int hold = -1;    // Tavrix's descriptor of the child's side; the caller closes it after the end
  bool outputIsTerminal = false;  // a pseudo-terminal (keys can be written), else a pipe
  bool noTerminalLeft = false;    // a pipe, because the system had no pseudo-terminal left
  // No terminal or descriptor free now; running sessions give theirs back as they end.
  bool waitForTerminal = false;
};

// One start of several made together.
struct StartJob {
  STARTDATA data;
  std::string directory;
  SessionStart result;
};

// The session manager Tavrix starts with; tests install a recording one.
class SessionManager {
 public:
  virtual ~SessionManager() = default;
  virtual SessionStart Start(const STARTDATA& data, const std::string& directory) = 0;
  // Every job's start; the real manager makes them side by side on several threads.
  virtual void StartAll(std::vector<StartJob>& jobs) {
    for (StartJob& job : jobs)
      job.result = Start(job.data, job.directory);
  }
  virtual uint16_t Set(uint32_t sessionId, const STATUSDATA& status) = 0;
  virtual uint16_t Stop(uint16_t scope, uint32_t sessionId) = 0;
  virtual uint16_t Select(uint32_t sessionId) = 0;
};
void SetSessionManager(SessionManager* manager);  // none: the real one
SessionManager* RealSessionManager();
// Tests and benchmarks: sessions get pipes instead of pseudo-terminals, as when the system has
// none left, or no output at all (/dev/null).
enum class SessionOutputs { kTerminals, kPipes, kNone };
void SetSessionOutputs(SessionOutputs outputs);

// The directory that the next session starts in: empty means Tavrix's own, which never changes.
// 0, or ERROR_PATH_NOT_FOUND when it is no directory.
uint16_t DosSetCurrentDir(const std::string& hostPath) TVX_REQUIRES(processLock);
std::string DosQueryCurrentDir() TVX_REQUIRES(processLock);

// One start in the directory of DosSetCurrentDir.
SessionStart DosStartSession(const STARTDATA& data) TVX_REQUIRES(processLock);
// Starts each job in the directory it names, side by side where that is faster.
void DosStartSessions(std::vector<StartJob>& jobs);
// The next minute is to make this many starts (0 too): their terminals are made ready ahead
// where nothing kept will serve them, and kept ones beyond them are given back.
void DosReadySessions(size_t starts);
// Starts that had to wait for a terminal are tried again once one may have come back: the
// count of terminals given back, and a wait until it passes `seen` or `most` has passed.
uint64_t DosTerminalsGivenBack();
void DosWaitTerminalGivenBack(uint64_t seen, std::chrono::milliseconds most);
uint16_t DosSetSession(uint32_t sessionId, const STATUSDATA& status);
uint16_t DosStopSession(uint16_t scope, uint32_t sessionId);
uint16_t DosSelectSession(uint32_t sessionId);

// A program that is no session, in the background: a process group of its own, its streams on
// /dev/null, Tavrix's environment with variables ("NAME=value") over it, argv[0] the program's
// absolute path. Reaped with the sessions: ended(result) runs on the reaper's thread, with no
// lock held, and must return at once. The pid; -1 with error (errno) when it could not start.
pid_t DosStartBackground(const std::vector<std::string>& argv,
                         const std::vector<std::string>& variables,
                         std::function<void(uint16_t)> ended,
                         int& error);

// The argument words of a direct start: split at blanks, double quotes grouping.
std::vector<std::string> SplitInputs(const std::string& inputs);
