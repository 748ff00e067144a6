/*
 * Turns program words into host paths, finds the regular file behind them and tells a program's
 * type from its first bytes. DosQueryAppType runs the whole way: ToHostPath, then the file itself
 * or the PATH search, then the header read. Nothing is kept between calls, so a result depends on
 * the current directory and PATH at that moment.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Plain reads: a file stream would set up the C++ locale machinery, half a megabyte of memory
// for the rest of the run, for a few header bytes.
class HeaderFile {
 public:
  // Close-on-exec, so a program started by another thread meanwhile does not inherit the
  // descriptor.
  explicit HeaderFile(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~HeaderFile() {
    if (fd_ >= 0)
      close(fd_);
  }
  // A copy would close the same descriptor twice.
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;
  // Bytes read at the offset (fewer at the end of the file, 0 on failure).
  size_t ReadAt(void* to, size_t size, off_t offset) const {
    size_t got = 0;
    // pread may return less than asked, so the loop goes on from what it has got; a signal only
    // repeats the call.
    while (fd_ >= 0 && got < size) {
      ssize_t n =
          pread(fd_, static_cast<char*>(to) + got, size - got, offset + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
};

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty())
    return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string FileNameOf(const std::string& word) {
  size_t slash = word.find_last_of("\\/");
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

std::string AbsolutePath(const std::string& hostPath) {
  if (!hostPath.empty() && hostPath[0] == '/')
    return hostPath;
  char cwd[PATH_MAX];
  std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
  return hostPath.empty() ? here : here + "/" + hostPath;
}

// The extension is sought after the directory is cut off, so a dot in a folder name does not
// count. "C:\v1.2\a.tar.gz" gives "C:", "\v1.2\", "a.tar" and ".gz"; ".profile" gives an empty
// name and the extension ".profile".
PathParts SplitPath(const std::string& word) {
  PathParts parts;
  std::string rest = word;
  if (rest.size() >= 2 && rest[1] == ':') {
    parts.drive = rest.substr(0, 2);
    rest = rest.substr(2);
  }
  size_t lastSep = rest.find_last_of("\\/");
  if (lastSep != std::string::npos) {
    parts.dir = rest.substr(0, lastSep + 1);
    rest = rest.substr(lastSep + 1);
  }
  size_t dot = rest.find_last_of('.');
  if (dot != std::string::npos) {
    parts.ext = rest.substr(dot);
    rest = rest.substr(0, dot);
  }
  parts.name = rest;
  return parts;
}

std::string ToHostPath(const std::string& word) {
  // "C:\bin\ls" becomes "/bin/ls", but "C:ls" becomes "ls", relative to the current directory.
  std::string path = (word.size() >= 2 && word[1] == ':') ? word.substr(2) : word;
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

int DosQueryCurrentDisk() {
  return kCurrentDrive;
}

uint16_t DosSetDefaultDisk(int drive) {
  return drive == kCurrentDrive ? 0 : ERROR_INVALID_DRIVE;
}

std::string SearchPathFrom(const std::string& directory, const std::string& hostName) {
  if (hostName.empty())
    return {};
  if (hostName[0] == '/')
    return IsRegularFile(hostName) ? hostName : std::string();
  // An empty directory leaves the name relative, which makes this the look in the current
  // directory that SearchPath needs.
  std::string first = Join(directory, hostName);
  if (IsRegularFile(first))
    return first;
  const char* path = std::getenv("PATH");
  if (!path)
    return {};
  std::string dirs = path;
  size_t start = 0;
  // Equality lets an empty last entry through: with "/bin:" start reaches 5, the size, and "" is
  // tried as "."; then start is 6 and the loop ends.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = Join(dir.empty() ? "." : dir, hostName);
    if (IsRegularFile(candidate))
      return candidate;
    start = end + 1;
  }
  return {};
}

std::string SearchPath(const std::string& hostName) {
  return SearchPathFrom("", hostName);
}

uint16_t DosQueryAppType(const std::string& word, uint32_t& flags) {
  flags = 0;
  std::string host = ToHostPath(word);
  std::string path = IsRegularFile(host) ? host : SearchPath(host);
  if (path.empty())
    return ERROR_FILE_NOT_FOUND;
  HeaderFile in(path);
  unsigned char head[64] = {};
  size_t got = in.ReadAt(head, sizeof head, 0);
  if (got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') {
    flags = FAPPTYP_WINDOWCOMPAT_32;
    return 0;
  }
  if (got >= 2 && head[0] == '#' && head[1] == '!') {
    flags = FAPPTYP_WINDOWCOMPAT_32;
    return 0;
  }
  if (got >= 2 && head[0] == 'M' && head[1] == 'Z') {
    // A newer header (NE, LE, LX, PE) behind the DOS stub makes it no DOS program.
    bool newer = false;
    // The newer header's offset is the last four of the 64 bytes, low byte first: 80 00 00 00
    // (hex) gives 128.
    if (got >= 64) {
      uint32_t offset = uint32_t{head[0x3C]} | uint32_t{head[0x3D]} << 8 |
                        uint32_t{head[0x3E]} << 16 | uint32_t{head[0x3F]} << 24;
      char sig[2] = {};
      // An offset inside the first 64 bytes, or one past the end of the file, leaves the file a
      // DOS program.
      if (offset >= 64 && in.ReadAt(sig, 2, offset) == 2) {
        std::string s(sig, 2);
        newer = s == "NE" || s == "LE" || s == "LX" || s == "PE";
      }
    }
    if (!newer) {
      flags = FAPPTYP_DOS;
      return 0;
    }
  }
  // Also reached by an empty file and by text without "#!"; flags is still 0.
  return ERROR_INVALID_EXE_SIGNATURE;
}
