// The notice command: a user's command run for each end whose return code is not the one the
// entry expects (a /NU entry: /NU:n expects n, /NU alone 0), headless or not, so that a failure
// reaches someone who is not at the console. What it is told goes only in its environment,
// never into its command line, so no program name or output path can change what it does:
//   TAVRIX_ENTRY        the entry's number          TAVRIX_LIST     "queue" or "at"
//   TAVRIX_PROGRAM      the entry's program         TAVRIX_OPTIONS  its options
//   TAVRIX_RC           the return code             TAVRIX_EXPECTED_RC  the expected one
//   TAVRIX_START, TAVRIX_END  the run's start and end, seconds since the epoch
//   TAVRIX_OUTPUT       the run's kept output file, or the entry's kept-output folder when none
//                       was kept (a run that printed nothing, a failed start)
//   TAVRIX_ID           the entry's stable key (its metrics' id)
//   TAVRIX_FAILED_START why the program could not start ("not-found", ...); empty for an end,
//                       and TAVRIX_RC is then empty
// A notice goes out once its run's end is complete, as soon as its history record is filed
// (after its output is kept); kKeepWaitMs bounds that wait.
// It runs through /bin/sh -c in Tavrix's folder, in the background: the monitor only posts the
// notice. At most one runs per entry; a notice for an entry whose command still runs waits its
// turn (at most kWaitingPerEntry; a further one is dropped with a log line). A command that
// cannot start, or ends with another code than 0, is logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct QueueEntry;

constexpr size_t kWaitingPerEntry = 8;
constexpr int kKeepWaitMs = 5000;
// Tests: how long a notice waits for its run's kept file.
void SetNoticeKeepWait(int milliseconds);

// The shell command to run; empty: none.
void SetNoticeCommand(const std::string& command);

struct RunEvent;
// The notices' consumer of the run events: a run's end whose code is not the expected one, or a
// failed start, of an entry that asks for notices, posts a notice. Never waits. Caller holds
// the lock.
void PostRunNotice(const RunEvent& event);
// Notice commands that could not start or ended with another code than 0, since Tavrix started.
uint64_t NoticeFailures();

// What a notice's command gets in its environment, "NAME=value" each.
struct FailureNotice {
  bool at = false;
  std::string id;
  std::string failedStart;  // why the start failed; empty for an end
  uint16_t queueNo = 0;
  std::string program;
  std::string options;
  uint16_t rc = 0;
  uint16_t expectedRc = 0;
  int64_t start = 0;
  int64_t end = 0;
  std::string outputFolder;  // inside the kept-output root
};
std::vector<std::string> NoticeVariables(const FailureNotice& notice, const std::string& output);

// Tests: waits until no notice command runs or waits.
void WaitNoticesDone();
