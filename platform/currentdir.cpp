// The directory that the next session starts in (sessions.h, DosSetCurrentDir): Tavrix's own
// never changes, so that the starts made side by side and every relative path of its own files
// stay what they were. Under the process lock.
#include <sys/stat.h>

#include "platform/sessions.h"

namespace {

std::string currentDir TVX_GUARDED_BY(processLock);  // empty: Tavrix's own directory

}  // namespace

uint16_t DosSetCurrentDir(const std::string& hostPath) {
  if (hostPath.empty()) {
    currentDir.clear();
    return 0;
  }
  std::string full =
      hostPath[0] == '/' || currentDir.empty() ? hostPath : currentDir + "/" + hostPath;
  struct stat st;
  if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return ERROR_PATH_NOT_FOUND;
  currentDir = full;
  return 0;
}

std::string DosQueryCurrentDir() {
  return currentDir;
}
