// Files written whole and flushed to the disk, in folders reached without following links, for
// callers that must tell why a write failed and must never write outside their folder: every
// result is 0 or the errno of the step that failed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// AppendWhole on the file at path (from the current directory) in one open that follows no
// link anywhere on the way and makes no folder: ENOENT when a folder is missing, ELOOP when a
// link stands anywhere on it, ENOSYS where the system cannot resolve so. The file's mode is
// given back; the folders' modes are not looked at.
int AppendWholeBeneath(const std::string& path, const std::string& line, mode_t mode, off_t& size);

// A folder held open: names inside it are reached from it, never through a symbolic link.
class OwnFolder {
 public:
  OwnFolder() = default;
  ~OwnFolder();
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;

  // Opens the folder name inside parent (none: the path from the current directory), made
  // when missing and make is set. A link or anything but a folder in its place is refused
  // (ELOOP, ENOTDIR) and left alone. With make, the folder gets mode whatever the umask, so
  // one made looser before is tightened.
  int Open(const OwnFolder* parent, const std::string& name, mode_t mode, bool make);
  bool IsOpen() const { return fd_ >= 0; }

  // Creates or empties the file (a link in its place: ELOOP), gives it mode, writes all of data
  // and flushes it to the disk. On failure the file is removed.
  int WriteWholeFile(const std::string& name, const std::string& data, mode_t mode) const;
  // Renames source to target unless target exists (EEXIST), in one step.
  int RenameNoReplace(const std::string& source, const std::string& target) const;
  // The names of the plain files in the folder (no links, no folders), in no order.
  std::vector<std::string> FileNames() const;
  bool IsLink(const std::string& name) const;
  int Delete(const std::string& name) const;

  // Appends line with one write (O_APPEND), creating the file with mode (a link in its place:
  // ELOOP), on a line of its own even after a cut last line; size becomes the file's size.
  int AppendWhole(const std::string& name, const std::string& line, mode_t mode, off_t& size) const;
  // The whole plain file (a link in its place: ELOOP).
  int ReadWholeFile(const std::string& name, std::string& data) const;
  // Renames source over target in one step.
  int RenameOver(const std::string& source, const std::string& target) const;
  // The names of the folders in it (no links), in no order.
  std::vector<std::string> FolderNames() const;

 private:
  int fd_ = -1;
};
