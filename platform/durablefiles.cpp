#include "platform/durablefiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

OwnFolder::~OwnFolder() {
  if (fd_ >= 0)
    close(fd_);
}

int OwnFolder::Open(const OwnFolder* parent, const std::string& name, mode_t mode, bool make) {
  if (fd_ >= 0)
    close(fd_);
  fd_ = -1;
  int at = parent ? parent->fd_ : AT_FDCWD;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(at, name.c_str(), kFlags);
  // Made only when missing: most opens find it, and a make takes the parent's lock.
  if (fd < 0 && errno == ENOENT && make) {
    if (mkdirat(at, name.c_str(), mode) != 0 && errno != EEXIST)
      return errno;
    fd = openat(at, name.c_str(), kFlags);
  }
  if (fd < 0) {
    int err = errno;
    struct stat st;
    // O_NOFOLLOW says ENOTDIR for a link to a folder; the link is what stands there.
    if (err == ENOTDIR && fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      err = ELOOP;
    return err;
  }
  struct stat st;
  if (make && (fstat(fd, &st) != 0 || ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0))) {
    int err = errno;
    close(fd);
    return err;
  }
  fd_ = fd;
  return 0;
}

namespace {

// An opened file that is ours to write: only a plain file, given mode whatever the umask.
int CheckOwnFile(int fd, mode_t mode, struct stat& st) {
  if (fstat(fd, &st) != 0)
    return errno;
  if (!S_ISREG(st.st_mode))
    return EINVAL;
  if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0)
    return errno;
  return 0;
}

// Opens a file of the folder for writing, links not followed; only a plain file, given mode
// whatever the umask. 0 or the errno, fd open either way (-1 when the open failed).
int OpenOwnFile(int folderFd,
                const std::string& name,
                int flags,
                mode_t mode,
                int& fd,
                struct stat& st) {
  fd = openat(folderFd, name.c_str(), flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (fd < 0)
    return errno;
  return CheckOwnFile(fd, mode, st);
}

}  // namespace

int OwnFolder::WriteWholeFile(const std::string& name, const std::string& data, mode_t mode) const {
  int fd;
  struct stat st;
  int err = OpenOwnFile(fd_, name, O_WRONLY | O_TRUNC, mode, fd, st);
  if (fd < 0)
    return err;
  for (size_t done = 0; done < data.size() && !err;) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR)
      err = errno;
    else if (n == 0)
      err = EIO;
  }
  if (!err && fsync(fd) != 0)
    err = errno;
  if (close(fd) != 0 && !err)
    err = errno;
  if (err)
    Delete(name);
  return err;
}

int OwnFolder::RenameNoReplace(const std::string& source, const std::string& target) const {
  if (renameat2(fd_, source.c_str(), fd_, target.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // A file system without the flag: a hard link refuses an existing target just as well.
  if (linkat(fd_, source.c_str(), fd_, target.c_str(), 0) != 0)
    return errno;
  unlinkat(fd_, source.c_str(), 0);
  return 0;
}

bool OwnFolder::IsLink(const std::string& name) const {
  struct stat st;
  return fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

namespace {

// The names of the folder's entries of one kind (S_ISREG, S_ISDIR), links left out.
std::vector<std::string> NamesOfKind(int folderFd, bool folders) {
  std::vector<std::string> names;
  int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return names;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return names;
  }
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat st;
    if (fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
      names.push_back(name);
  }
  closedir(dir);
  return names;
}

}  // namespace

std::vector<std::string> OwnFolder::FolderNames() const {
  return NamesOfKind(fd_, true);
}

namespace {

// The append of AppendWhole on a file opened for it; closes fd.
int AppendOnOpen(int fd, int err, const struct stat& st, const std::string& line, off_t& size) {
  std::string whole = line;
  char last = '\n';
  // A line cut by a crash stays apart from this one.
  if (!err && st.st_size > 0 && pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    whole = "\n" + line;
  if (!err) {
    ssize_t n;
    do
      n = write(fd, whole.data(), whole.size());
    while (n < 0 && errno == EINTR);
    if (n < 0)
      err = errno;
    else if (static_cast<size_t>(n) != whole.size())
      err = ENOSPC;  // a short append: the reader passes over the cut line
  }
  // Appended whole by this call alone: the size follows without asking.
  if (!err)
    size = st.st_size + static_cast<off_t>(whole.size());
  if (close(fd) != 0 && !err)
    err = errno;
  return err;
}

}  // namespace

int OwnFolder::AppendWhole(const std::string& name,
                           const std::string& line,
                           mode_t mode,
                           off_t& size) const {
  int fd;
  struct stat st;
  int err = OpenOwnFile(fd_, name, O_RDWR | O_APPEND, mode, fd, st);
  if (fd < 0)
    return err;
  return AppendOnOpen(fd, err, st, line, size);
}

int AppendWholeBeneath(const std::string& path, const std::string& line, mode_t mode, off_t& size) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  how.mode = mode;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
  if (fd < 0)
    return errno;
  struct stat st {};
  int err = CheckOwnFile(fd, mode, st);
  return AppendOnOpen(fd, err, st, line, size);
#else
  (void)path, (void)line, (void)mode, (void)size;
  return ENOSYS;
#endif
}

int OwnFolder::ReadWholeFile(const std::string& name, std::string& data) const {
  data.clear();
  int fd = openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0)
    return errno;
  struct stat st;
  int statErr = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
  if (statErr) {
    close(fd);
    return statErr;
  }
  char buffer[65536];
  int err = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      data.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  close(fd);
  return err;
}

int OwnFolder::RenameOver(const std::string& source, const std::string& target) const {
  return renameat(fd_, source.c_str(), fd_, target.c_str()) == 0 ? 0 : errno;
}

std::vector<std::string> OwnFolder::FileNames() const {
  return NamesOfKind(fd_, false);
}

int OwnFolder::Delete(const std::string& name) const {
  return unlinkat(fd_, name.c_str(), 0) == 0 ? 0 : errno;
}
