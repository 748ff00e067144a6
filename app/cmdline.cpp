#include "app/cmdline.h"

#include <string>

#include "app/fatal.h"
#include "app/state.h"
#include "common/text.h"
#include "log/log.h"

void ReadSwitches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) FatalExit(kFatalCommandLine, "%s", arg.c_str());
    arg = UpperAscii(arg);
    char second = arg.size() > 1 ? arg[1] : '\0';
    if (second == '?') FatalExit(kExitUsage, "%s", "");
    if (second == 'C') {
      if (arg.size() > 2 && arg[2] == '-') pipeEnabled = 0;
    } else if (second == 'L' && arg.size() == 2) {
      LOG(kLogSetFileName, "%s", kLogFileName);
    } else if (second == 'M' && arg.size() == 2) {
      colorScheme = kMonoScheme;
    } else if (second != 'P') {
      FatalExit(kFatalCommandLine, "%s", arg.c_str());
    }
  }
}
