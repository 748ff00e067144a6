#include "log/pendingfile.h"

#include "atpipe/atfile.h"
#include "log/ownfile.h"
#include "platform/files.h"

int MergePendingFile(int mode, const std::string& target, const std::string& pendingName) {
  if (!FileAccessible(target) && !FileAccessible(pendingName)) return 1;
  SharedFile targetFile;
  if (!OpenOwnFile(targetFile, target, OpenMode::Append)) return 1;
  SharedFile pendingFile;
  if (!OpenOwnFile(pendingFile, pendingName, OpenMode::ReadWrite)) return 1;
  std::string line;
  int64_t before = targetFile.Size();
  bool written = before >= 0;
  while (pendingFile.ReadLine(line, SharedFile::kWholeLine)) {
    if (mode == 1) {
      written = written && targetFile.WriteLine(line);
    } else {
      AR_ATLine(kAtRemoveLine, line);
    }
  }
  // The pending file goes only once its lines are on the disk; a part of them is cut off again.
  if (mode == 1 && !(written && targetFile.Sync())) {
    if (before >= 0) targetFile.TruncateTo(before);
    return 1;
  }
  targetFile.Close();
  pendingFile.Close();
  FileDelete(pendingName);
  if (mode == 2) AR_ATLine(kAtFlush, "Flush");
  return 0;
}

int FileInUse(const std::string& name) {
  SharedFile file;
  return OpenOwnFile(file, name, OpenMode::Append) ? 0 : 1;
}
