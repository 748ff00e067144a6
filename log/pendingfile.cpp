/*
 * Replays the lines of a pending file into their target, appending them itself in mode 1 or
 * handing each to the registered writer in mode 2. Both files are mended before they are opened,
 * and the pending file is deleted only once its lines have been passed on.
 */
#include "log/pendingfile.h"

#include "log/log.h"
#include "log/ownfile.h"
#include "platform/files.h"

namespace {

uint16_t (*atWriter)(AtLineMode mode, const std::string& text) = nullptr;

}  // namespace

void SetPendingAtWriter(uint16_t (*atLine)(AtLineMode, const std::string&)) {
  atWriter = atLine;
}

int MergePendingFile(int mode, const std::string& target, const std::string& pendingName) {
  if (mode == 2 && !atWriter)
    return 1;
  if (!FileAccessible(target) && !FileAccessible(pendingName))
    return 1;
  DropTornLine(target);
  DropTornLine(pendingName);
  SharedFile targetFile;
  if (!OpenOwnFile(targetFile, target, OpenMode::Append))
    return 1;
  SharedFile pendingFile;
  if (!OpenOwnFile(pendingFile, pendingName, OpenMode::ReadWrite))
    return 1;
  std::string line;
  // The size before the first append is the point to cut back to: at 500 bytes, a failure 80 bytes
  // later truncates to 500 again.
  int64_t before = targetFile.Size();
  bool written = before >= 0;
  while (pendingFile.ReadLine(line, SharedFile::kWholeLine)) {
    if (mode == 1) {
      written = written && targetFile.WriteLine(line);
    } else {
      atWriter(kAtRemoveLine, line);
    }
  }
  // The pending file goes only once its lines are on the disk; a part of them is cut off again.
  if (mode == 1 && !(written && targetFile.Sync())) {
    if (before >= 0)
      targetFile.TruncateTo(before);
    return 1;
  }
  targetFile.Close();
  pendingFile.Close();
  FileDelete(pendingName);
  if (mode == 2)
    atWriter(kAtFlush, "Flush");
  return 0;
}

void DropTornLine(const std::string& name) {
  // Searching back from position 0 can match only at the start: "@ x" counts, " @ x" does not.
  auto isAtLine = [](const std::string& text) { return text.rfind("@ ", 0) == 0; };
  if (MendTornLine(name, isAtLine) == TornLine::kCut)
    LOG(kLogBoth, "NOTE: Torn last line of '%s' taken out!", name.c_str());
}

int FileInUse(const std::string& name) {
  SharedFile file;
  return OpenOwnFile(file, name, OpenMode::Append) ? 0 : 1;
}
