// A real program on a real session terminal, read by the session reader, for the tests of what
// the reader and the viewers make of it.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/sessions.h"
#include "terminals/sessionoutput.h"

struct Started {
  SessionStart start;
  RunHandle run = 0;
};

inline Started StartShell(const std::string& command, const std::string& folder) {
  STARTDATA data;
  data.PgmName = "/bin/sh";
  data.PgmInputs = " /c " + command;
  data.viaCommandProcessor = true;
  Started s;
  s.start = RealSessionManager()->Start(data, "");
  s.run = AdoptSessionOutput(s.start.output, s.start.hold, s.start.outputIsTerminal,
                             {folder, 1766390400});
  return s;
}

// The session's end as the monitor reports it: once its process has ended.
inline void WaitForEnd(const Started& s) {
  for (int i = 0; i < 3000 && kill(static_cast<pid_t>(s.start.processId), 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EndSessionOutput(s.run);
  WaitForKeptRuns();
}

inline bool WaitForScreen(RunHandle run, const std::string& text) {
  for (int i = 0; i < 1000; ++i) {
    if (RunScreenText(run).find(text) != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}
