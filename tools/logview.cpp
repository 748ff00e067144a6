#include "tools/logview.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/files.h"

namespace {

constexpr const char* kLogName = "Tavrix.LOG";
constexpr int kPollMs = 200;
constexpr size_t kFollowLines = 10;

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
};

// Only a file (or a link to one) is a log: anything else in its place is none.
std::optional<FileId> Identify(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return FileId{st.st_dev, st.st_ino, st.st_size};
}

// The bytes of the file from offset on; empty when it cannot be read or is no file (a FIFO
// would hold the reader up).
std::string ReadFrom(const std::string& path, off_t offset) {
  std::string bytes;
  FileReadFrom(path, offset, bytes, SIZE_MAX);
  return bytes;
}

// False when the text could not be written all: the reader has gone.
bool Print(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
  return fflush(stdout) == 0;
}

// Waits the poll interval; false as soon as the reader of a pipe or socket has gone, so that
// a follower with nothing to print does not outlive it.
bool ReaderStays() {
  pollfd out{STDOUT_FILENO, 0, 0};
  return poll(&out, 1, kPollMs) <= 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
}

}  // namespace

std::string LogText(std::string_view bytes) {
  std::string lines;
  lines.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
      continue;
    lines += bytes[i];
  }
  return Utf8OrCp437(lines, true);
}

size_t LastLinesStart(std::string_view bytes, size_t count) {
  size_t end = bytes.size();
  if (end > 0 && bytes[end - 1] == '\n')
    --end;  // the last line's own LF
  if (count == 0)
    return bytes.size();
  size_t start = end;
  while (start > 0) {
    if (bytes[start - 1] == '\n' && --count == 0)
      return start;
    --start;
  }
  return 0;
}

int ShowLog(const std::string& folder, std::optional<size_t> lines, bool follow) {
  std::string path = folder.empty() ? kLogName : folder + "/" + kLogName;
  std::optional<FileId> id = Identify(path);
  if (!id) {
    fprintf(stderr, "tvxctl: no log file %s (Tavrix writes it when started with /L)\n",
            path.c_str());
    return 1;
  }
  std::string bytes = ReadFrom(path, 0);
  off_t offset = static_cast<off_t>(bytes.size());
  if (follow && !lines)
    lines = kFollowLines;
  if (lines)
    bytes.erase(0, LastLinesStart(bytes, *lines));
  if (!follow) {
    Print(LogText(bytes));
    return 0;
  }
  // Only whole lines go out while following, so a line being written is not split.
  std::string pending;
  auto emit = [&](std::string more) {
    pending += more;
    size_t end = pending.rfind('\n');
    if (end == std::string::npos)
      return true;
    bool written = Print(LogText(std::string_view(pending).substr(0, end + 1)));
    pending.erase(0, end + 1);
    return written;
  };
  if (!emit(std::move(bytes)))
    return 0;
  while (ReaderStays()) {
    std::optional<FileId> now = Identify(path);
    if (!now)
      continue;  // between a rotation's rename and the new file
    if (now->device != id->device || now->inode != id->inode || now->size < offset) {
      offset = 0;  // replaced or cut: the new content from its start
      pending.clear();
    }
    id = now;
    if (now->size == offset)
      continue;
    std::string more = ReadFrom(path, offset);
    offset += static_cast<off_t>(more.size());
    if (!emit(std::move(more)))
      return 0;
  }
  return 0;
}
