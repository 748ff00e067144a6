/*
 * Rewrites a file through a work file: OpenWorkFile opens it, the caller fills it, and
 * ReplaceByWorkFile syncs, closes and renames it over the target, or deletes it on failure.
 */
#include "log/workfile.h"

#include "log/fatalexit.h"
#include "log/log.h"
#include "log/ownfile.h"

std::string OpenWorkFile(SharedFile& out, const std::string& target, const std::string& workName) {
  std::string work = WorkFileFor(target, workName);
  if (!OpenOwnFile(out, work, OpenMode::Write)) {
    std::string note = "Can't create '" + workName + "'";
    LOG(kLogBoth, "%s", note.c_str());
    FatalExit(kFatalFile, "%s", note.c_str());
  }
  return work;
}

bool ReplaceByWorkFile(SharedFile& in,
                       SharedFile& out,
                       bool written,
                       const std::string& work,
                       const std::string& target) {
  // A write that failed earlier skips both the sync and the rename below.
  written = written && out.Sync();
  in.Close();
  out.Close();
  if (written && FileReplace(work, target))
    return true;
  FileDelete(work);
  return false;
}
