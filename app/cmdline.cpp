/*
 * Handles the command line in two passes. AnswerHelpAndVersion runs first, before the hooks and
 * the terminal are set up, and ends the process itself. ReadSwitches runs later under the process
 * lock and leaves its results in the shared pipeEnabled and colorScheme and in the log.
 */
#include "app/cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/fatal.h"
#include "app/state.h"
#include "common/text.h"
#include "common/version.h"
#include "log/log.h"

namespace {

// The exit codes listed here must match ExitCodeOf in app/fatal.cpp.
constexpr const char* kHelp =
    "Usage: tavrix [SWITCH]...\n"
    "Starts programs at set times from Tavrix.DAT in the current directory; without a\n"
    "terminal it runs headless, as a service.\n"
    "\n"
    "  /?          show the usage screen and end\n"
    "  /C-         run without the command pipe\n"
    "  /L          log to Tavrix.LOG\n"
    "  /M          monochrome colours\n"
    "  /P          accepted, no effect\n"
    "  --help      show this help and end\n"
    "  --version   show the version and end\n"
    "\n"
    "Switches may begin with - as well as /, in any case.\n"
    "Exit codes: 0 normal end, 248 fatal message, 249 support module, 250 command line,\n"
    "251 out of memory, 252 file missing or not creatable, 253 termination queue,\n"
    "254 command pipe.\n";

}  // namespace

// Matches whole words in exact case; "--HELP" passes here and fails in ReadSwitches as a bad
// switch.
void AnswerHelpAndVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") == 0) {
      fputs(kHelp, stdout);
      exit(0);
    }
    if (strcmp(argv[i], "--version") == 0) {
      printf("tavrix %s\n", kTavrixVersion);
      exit(0);
    }
  }
}

void ReadSwitches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/'))
      FatalExit(kFatalCommandLine, "%s", arg.c_str());
    arg = UpperAscii(arg);
    // A lone "/" gives the null character, which no case takes, so it ends in the error below.
    char second = arg.size() > 1 ? arg[1] : '\0';
    if (second == '?')
      FatalExit(kExitUsage, "%s", "");
    if (second == 'C') {
      if (arg.size() > 2 && arg[2] == '-')
        pipeEnabled = 0;
    } else if (second == 'L' && arg.size() == 2) {
      LOG(kLogSetFileName, "%s", kLogFileName);
    } else if (second == 'M' && arg.size() == 2) {
      colorScheme = kMonoScheme;
    } else if (second != 'P') {
      // Longer forms such as "/LX" also land here; the text shown is already upper case.
      FatalExit(kFatalCommandLine, "%s", arg.c_str());
    }
  }
}
