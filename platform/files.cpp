/*
 * Wraps POSIX calls in a locked stdio stream and in helpers that work by file name. SharedFile
 * opens a descriptor, checks and locks it, and only then makes it a FILE*, so the lock lives
 * exactly as long as the stream. The other functions look a name up again at each call, so two
 * calls may see different files. For a rewrite, WorkFileFor picks the folder, the new file is
 * written, synced and closed, and FileReplace renames it; both resolve links through LinkTarget,
 * which keeps them in one folder.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// The file held so far is closed first, which ends its lock, and the result of that close is lost.
// Without the self test, assigning an object to itself would close its file.
SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = other.file_;
    other.file_ = nullptr;
  }
  return *this;
}

bool SharedFile::Open(const std::string& name, OpenMode mode, Share share) {
  Close();
  int flags = O_CLOEXEC;
  const char* fmode = "rb";
  switch (mode) {
    case OpenMode::Read:
      flags |= O_RDONLY;
      fmode = "rb";
      break;
    case OpenMode::Write:
      flags |= O_WRONLY | O_CREAT;
      fmode = "wb";
      break;
    case OpenMode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      fmode = "ab";
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      fmode = "r+b";
      break;
    case OpenMode::CreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      fmode = "wb";
      break;
  }
  // Without waiting: a FIFO would block the open until someone opens its other end.
  int fd = open(name.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0)
    return false;
  struct stat st;
  // The descriptor is checked, not the name, so the file tested is the one used. O_NONBLOCK served
  // only the open and is taken off again here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    close(fd);
    return false;
  }
  // flock ties the lock to this one open, so a second conflicting Open of the same file fails even
  // within the same process.
  int lock = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (flock(fd, lock) != 0) {
    close(fd);
    return false;
  }
  // Emptied only once the lock is ours, so a refused open never harms the holder's file.
  if (mode == OpenMode::Write && ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  // fdopen with "wb" does not empty the file as fopen would; the ftruncate above does that. From
  // here on the stream owns the descriptor, so only fclose may close it.
  file_ = fdopen(fd, fmode);
  if (!file_) {
    close(fd);
    return false;
  }
  return true;
}

bool SharedFile::Close() {
  if (!file_)
    return true;
  bool closed = fclose(file_) == 0;  // closing the descriptor releases the lock
  // fclose gives the stream up even when it fails, so the pointer must go in both cases.
  file_ = nullptr;
  return closed;
}

// Only an end of file before the first character gives false: "a" without a line end still counts
// as a line. With maxLength 3, "abcdef" and LF come as "abc" and "def"; the LF is taken along with
// "def", so no empty line follows.
bool SharedFile::ReadLine(std::string& line, size_t maxLength) {
  line.clear();
  if (!file_)
    return false;
  // The unlocked getc leaves out stdio's own locking, so two threads must not use one SharedFile
  // at once.
  int c = getc_unlocked(file_);
  if (c == EOF)
    return false;
  for (;; c = getc_unlocked(file_)) {
    if (c == EOF)
      return true;
    if (c == '\n')
      return true;
    if (c == '\r') {
      SkipLineFeed();
      return true;
    }
    line += static_cast<char>(c);
    if (line.size() == maxLength) {
      // A line of exactly the piece length keeps its own line end.
      int next = getc_unlocked(file_);
      if (next == '\r') {
        SkipLineFeed();
      } else if (next != '\n' && next != EOF) {
        ungetc(next, file_);
      }
      return true;
    }
  }
}

void SharedFile::SkipLineFeed() {
  int next = getc_unlocked(file_);
  // A lone CR was the whole line end, so the character after it goes back to start the next line.
  if (next != '\n' && next != EOF)
    ungetc(next, file_);
}

bool SharedFile::WriteLine(const std::string& text) {
  return Write(text.data(), text.size()) && Write("\r\n", 2);
}

// True means that stdio took the bytes; a full disk may show only at Flush, Sync or Close. Writing
// 0 bytes to an open file succeeds.
bool SharedFile::Write(const void* data, size_t size) {
  return file_ && fwrite(data, 1, size, file_) == size;
}

size_t SharedFile::Read(void* data, size_t size) {
  return file_ ? fread(data, 1, size, file_) : 0;
}

int64_t SharedFile::Size() {
  struct stat st;
  return file_ && fstat(fileno(file_), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The file offset does not move. After Append the next write lands at the new end, but in the
// other writing modes it lands at the old offset.
bool SharedFile::TruncateTo(int64_t size) {
  if (!file_)
    return false;
  __fpurge(file_);  // what a failed write left buffered must not reach the file later
  return ftruncate(fileno(file_), static_cast<off_t>(size)) == 0;
}

bool SharedFile::Flush() {
  return file_ && fflush(file_) == 0;
}

bool SharedFile::Sync() {
  // fsync covers only what the kernel already has, so the stdio buffer must be flushed first.
  return file_ && fflush(file_) == 0 && fsync(fileno(file_)) == 0;
}

bool FileExists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

FileKind FileKindOf(const std::string& name) {
  struct stat st;
  // Any failure of stat counts as Missing, such as a link to nothing or a folder that may not be
  // searched.
  if (stat(name.c_str(), &st) != 0)
    return FileKind::Missing;
  if (S_ISREG(st.st_mode))
    return FileKind::Regular;
  if (S_ISDIR(st.st_mode))
    return FileKind::Folder;
  if (S_ISFIFO(st.st_mode))
    return FileKind::Fifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return FileKind::Device;
  if (S_ISSOCK(st.st_mode))
    return FileKind::Socket;
  return FileKind::Other;
}

const char* FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::Missing:
      return "missing";
    case FileKind::Regular:
      return "a file";
    case FileKind::Folder:
      return "a folder";
    case FileKind::Fifo:
      return "a FIFO";
    case FileKind::Device:
      return "a device";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Other:
      break;
  }
  return "not a file";
}

bool FileAccessible(const std::string& name) {
  // access judges by the real user id, not the effective one.
  return access(name.c_str(), R_OK | W_OK) == 0;
}

int64_t FileModTime(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0)
    return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool FileDelete(const std::string& name) {
  return unlink(name.c_str()) == 0;
}

std::optional<FileStamp> FileStampOf(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0)
    return std::nullopt;
  // The change time also moves on a chmod or a new hard link, so different stamps do not prove
  // different contents.
  return FileStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                   static_cast<int64_t>(st.st_size),
                   static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// With size 100, offset 40 and limit 50, bytes 40 to 89 are appended and 100 is returned. Callers
// must advance by what was appended, not to the returned size. An offset past the end appends
// nothing but still returns the size, which shows that the file has shrunk.
int64_t FileReadFrom(const std::string& name, int64_t offset, std::string& bytes, size_t limit) {
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  char buf[65536];
  while (offset < st.st_size && limit > 0) {
    ssize_t n = pread(fd, buf, std::min(sizeof buf, limit), offset);
    if (n < 0 && errno == EINTR)
      continue;
    // Zero means that the file was shortened meanwhile; an error also stops here, and what was
    // read so far stays in bytes.
    if (n <= 0)
      break;
    bytes.append(buf, static_cast<size_t>(n));
    offset += n;
    limit -= static_cast<size_t>(n);
  }
  close(fd);
  return static_cast<int64_t>(st.st_size);
}

namespace {

bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// Calls with the open file, its size and the text after its last line end (CR or LF); false
// when the file is no file or ends in a line end.
template <typename Mend>
bool WithTornLine(const std::string& name, Mend mend) {
  int fd = open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return false;
  struct stat st;
  bool mended = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // A line is at most a few hundred bytes; past that much without a line end, none is torn.
    char tail[4096];
    // For a file of 10000 bytes this reads the last 4096, from offset 5904.
    int64_t from = std::max<int64_t>(0, st.st_size - static_cast<int64_t>(sizeof tail));
    ssize_t n = pread(fd, tail, static_cast<size_t>(st.st_size - from), from);
    if (n > 0 && !IsLineEnd(tail[n - 1])) {
      ssize_t start = n;
      while (start > 0 && !IsLineEnd(tail[start - 1]))
        --start;
      // Reaching the start of the buffer is a line start only if the buffer begins the file;
      // otherwise the line's beginning is unknown and the file is left alone.
      if (start > 0 || from == 0)
        mended = mend(fd, st.st_size, std::string(tail + start, static_cast<size_t>(n - start)));
    }
  }
  close(fd);
  return mended;
}

}  // namespace

// With size 100 and a torn text of 7 bytes, cutting leaves 93 bytes and ending the line makes 102.
// The size is measured once and no lock is taken, so nobody may append meanwhile. kNone also
// covers a file that could not be opened or changed.
TornLine MendTornLine(const std::string& name, bool (*cut)(const std::string& text)) {
  TornLine done = TornLine::kNone;
  WithTornLine(name, [&](int fd, int64_t size, const std::string& text) {
    if (cut(text)) {
      if (ftruncate(fd, size - static_cast<int64_t>(text.size())) != 0)
        return false;
      done = TornLine::kCut;
    } else {
      if (pwrite(fd, "\r\n", 2, size) != 2)
        return false;
      done = TornLine::kEnded;
    }
    return true;
  });
  return done;
}

namespace {

// "" for a name without a folder, else the folder with its trailing "/".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// Follows links of the last path part only; linked folders on the way are left to the kernel. A
// link "a/x" to "../b/y" becomes "a/../b/y", since a relative target counts from the link's
// folder. After 40 hops the name comes back unchanged.
std::string LinkTarget(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {  // as many as the kernel follows
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return path;
    char link[PATH_MAX];
    ssize_t length = readlink(path.c_str(), link, sizeof link);
    // A result that fills the buffer may have been cut short, so it is not followed.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof link)
      return path;
    std::string to(link, static_cast<size_t>(length));
    path = to[0] == '/' ? to : FolderOf(path) + to;
  }
  return name;
}

std::string WorkFileFor(const std::string& target, const std::string& workName) {
  return FolderOf(LinkTarget(target)) + workName;
}

bool SyncFolderOf(const std::string& name) {
  std::string folder = FolderOf(LinkTarget(name));
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

std::string AbsolutePathOf(const std::string& name) {
  if (!name.empty() && name[0] == '/')
    return name;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd))
    return name;
  return std::string(cwd) + "/" + name;
}

bool FileReplace(const std::string& source, const std::string& target) {
  std::string real = LinkTarget(target);
  // The new file keeps the old one's permissions: a private schedule stays private.
  struct stat st;
  // The mode is set before the rename, so the target never appears with the wrong permissions.
  // When no target exists, source keeps its own.
  if (stat(real.c_str(), &st) == 0 && chmod(source.c_str(), st.st_mode & 07777) != 0)
    return false;
  if (rename(source.c_str(), real.c_str()) != 0)
    return false;
  // The rename has already happened, so a failed sync does not change the result.
  SyncFolderOf(real);  // until the folder is on the disk, a crash may bring back the old file
  return true;
}

namespace {

// The process that holds a whole-file lock on the file with this status, from the kernel's
// list of locks; 0 when none is listed.
int LockHolder(const struct stat& st) {
  FILE* locks = fopen("/proc/locks", "re");
  if (!locks)
    return 0;
  char want[64];
  // The list names a file by device in hex and inode in decimal: device 8:1 with inode 1234 reads
  // "08:01:1234".
  snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  char line[256];
  int holder = 0;
  while (!holder && fgets(line, sizeof line, locks)) {
    char kind[16], file[64];
    int pid = 0;
    // Skipped fields do not count, hence 3. A waiting lock has "->" in place of its kind and so
    // never matches.
    if (sscanf(line, "%*d: %15s %*s %*s %d %63s", kind, &pid, file) == 3 &&
        strcmp(kind, "FLOCK") == 0 && strcmp(file, want) == 0)
      holder = pid;
  }
  fclose(locks);
  return holder;
}

}  // namespace

bool LockFolderForLife(const std::string& folder, int& holder) {
  holder = -1;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return true;  // held, and the descriptor with it, until the process ends
  struct stat st;
  // The holder may exit before the list is read, which also gives 0.
  holder = fstat(fd, &st) == 0 ? LockHolder(st) : 0;
  close(fd);
  return false;
}

bool RemoveOwnLeftover(const std::string& name) {
  struct stat st;
  // lstat looks at the name itself, so a symbolic link fails the regular file test instead of
  // being followed.
  if (lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
      st.st_nlink != 1)
    return false;
  return unlink(name.c_str()) == 0;
}
