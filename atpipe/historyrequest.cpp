/*
 * Finds the run histories of one entry, or of the whole kept output, and replies with their paths.
 * HistoryRequest first gathers folder names relative to the kept root, then puts one absolute root
 * before them all.
 */
#include "atpipe/historyrequest.h"

#include <unistd.h>

#include <climits>

#include "platform/critsec.h"
#include "queue/outputfolder.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "terminals/runhistory.h"
#include "terminals/sessionoutput.h"

namespace {

const std::string kPrefix =
    "\xFE"
    "HISTORY"
    "\xFE";

std::string AbsoluteRoot() {
  std::string root = KeptOutputRoot();
  // A relative root counts from this process's working directory, which a client need not share.
  // If getcwd fails the path stays relative, beginning with "./".
  if (!root.empty() && root[0] == '/')
    return root;
  char cwd[PATH_MAX];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/" + root;
}

}  // namespace

bool HistoryRequest(const std::string& request, std::vector<std::string>& replies) {
  if (request.rfind(kPrefix, 0) != 0)
    return false;
  CritSec lock;
  std::string number = request.substr(kPrefix.size());
  std::vector<std::string> folders;
  if (number.empty()) {
    folders = HistoryFolders(KeptOutputRoot());
  } else {
    if (number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos) {
      // The literal is split because a hex escape takes in every hex digit after it: "\xFE1" would
      // be one escape.
      replies.push_back(
          "\xFE"
          "1");
      return true;
    }
    long n = ReadDecimal(number);
    // The range test must precede the cast, which would wrap 65537 to entry 1. So "70000" gets
    // NOENTRY, while the six digits of "123456" are refused above.
    QueueEntry* e = n >= 1 && n <= 65535 ? FindQueue(static_cast<uint16_t>(n)) : nullptr;
    if (!e) {
      replies.push_back(
          "\xFE"
          "NOENTRY");
      return true;
    }
    std::vector<std::string> kept = HistoryFolders(KeptOutputRoot());
    for (RunMode mode : {kRunProgram, kRunMacroCheck}) {
      std::string folder = OutputFolderOf(mode, *e);
      // An entry with neither folder kept still gets FE "0" and the end record, with no path
      // between.
      for (const std::string& k : kept)
        if (k == folder)
          folders.push_back(folder);
    }
  }
  replies.push_back(
      "\xFE"
      "0");
  std::string root = AbsoluteRoot();
  for (const std::string& folder : folders)
    replies.push_back(root + "/" + folder + "/" + kHistoryFile);
  replies.push_back(
      "\xFE"
      "EOD"
      "\xFE");
  return true;
}
