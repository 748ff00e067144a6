// A session manager that records start requests instead of starting anything.
#pragma once

#include <vector>

#include "platform/sessions.h"

class RecordingSessions : public SessionManager {
 public:
  RecordingSessions() { SetSessionManager(this); }
  // Clears the registration instead of restoring an earlier one, so two of these must not overlap.
  ~RecordingSessions() override { SetSessionManager(nullptr); }

  struct Started {
    STARTDATA data;
    std::string directory;
  };
  std::vector<Started> starts;
  std::vector<uint32_t> stopped;
  std::vector<uint32_t> selected;
  std::vector<std::pair<uint32_t, uint16_t>> set;
  uint16_t startResult = 0;
  uint16_t setResult = 0;
  uint16_t stopResult = 0;
  // Begins at 1, as a session id of 0 marks an entry without a session.
  uint32_t nextId = 1;
  bool onPipe = false;  // starts report a pipe because no pseudo-terminal was left

  SessionStart Start(const STARTDATA& data, const std::string& directory) override {
    // Recorded before the result is looked at, so refused starts are in the list too.
    // ERROR_SMG_START_IN_BACKGROUND still counts as started and gets an id; another nonzero result
    // uses none up.
    starts.push_back({data, directory});
    if (startResult != 0 && startResult != ERROR_SMG_START_IN_BACKGROUND)
      return {startResult, 0, 0};
    uint32_t id = nextId++;
    SessionStart started{startResult, id, 1000 + id};
    started.noTerminalLeft = onPipe;
    return started;
  }
  uint16_t Set(uint32_t id, const STATUSDATA& s) override {
    set.emplace_back(id, s.SelectInd);
    return setResult;
  }
  uint16_t Stop(uint16_t, uint32_t id) override {
    stopped.push_back(id);
    return stopResult;
  }
  uint16_t Select(uint32_t id) override {
    selected.push_back(id);
    return 0;
  }
};
