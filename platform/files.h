// Files opened by name in the current directory, with the sharing of the original system:
// exclusive (flock LOCK_EX) or deny-write (flock LOCK_SH), held while the file is open and
// tried without waiting, so an open fails while another holder conflicts. Only a file is opened
// (a symbolic link to one is fine): a FIFO, a folder or a device is refused without waiting on
// it. Text lines are written with CR LF; reading takes CR LF, LF and a lone CR as line ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// CreateNew makes the file and fails when the name exists, a symbolic link included.
enum class OpenMode { Read, Write, Append, ReadWrite, CreateNew };
enum class Share { Exclusive, DenyWrite };

class SharedFile {
 public:
  SharedFile() = default;
  ~SharedFile() { Close(); }
  SharedFile(SharedFile&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  SharedFile& operator=(SharedFile&& other) noexcept;
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Write creates or empties the file, Append creates it when missing, Read and ReadWrite
  // need it to exist. False when it cannot be opened, is not a file (FileKindOf tells what it
  // is) or another holder conflicts.
  bool Open(const std::string& name, OpenMode mode, Share share = Share::Exclusive);
  bool IsOpen() const { return file_ != nullptr; }
  // False when closing reported an error: what was written may not all be in the file (closed
  // all the same). True when nothing is open.
  bool Close();

  // Reads the next line without its line end, at most maxLength characters: a longer line
  // comes in pieces. False at the end of the file.
  bool ReadLine(std::string& line, size_t maxLength = kLinePiece);
  // Writes text and CR LF.
  bool WriteLine(const std::string& text);
  // Writes the bytes as they are.
  bool Write(const void* data, size_t size);
  size_t Read(void* data, size_t size);
  // Hands what is buffered to the system; false when it does not fit.
  bool Flush();
  // Flushes to the disk (before a rename makes the file the real one).
  bool Sync();
  // The file's length on the disk; cutting it back to a length drops what is still buffered.
  int64_t Size();
  bool TruncateTo(int64_t size);

  static constexpr size_t kLinePiece = 255;
  static constexpr size_t kWholeLine = static_cast<size_t>(-1);

 private:
  void SkipLineFeed();  // after a CR: the LF of a CR LF

  FILE* file_ = nullptr;
};

bool FileExists(const std::string& name);
// What a name stands for, its symbolic links followed.
enum class FileKind { Missing, Regular, Folder, Fifo, Device, Socket, Other };
FileKind FileKindOf(const std::string& name);
// "a folder", "a FIFO", "a device", "a socket", "missing"; "a file" for a regular one.
const char* FileKindText(FileKind kind);
// Exists and can be read and written.
bool FileAccessible(const std::string& name);
// Last-write time in nanoseconds since the epoch; 0 when the file has no status.
int64_t FileModTime(const std::string& name);
bool FileDelete(const std::string& name);
// Which file a name holds and in what state: equal stamps mean nobody wrote it in between.
struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, changed = 0;  // changed: the status change time, which no one can set
  bool operator==(const FileStamp&) const = default;
};
// None when the name has no file status.
std::optional<FileStamp> FileStampOf(const std::string& name);
// Appends to bytes what the file holds from offset on (at most limit bytes), neither taking nor
// honouring a lock: a viewer must never hold a file up. The file's size; -1 when unreadable or
// not a file.
int64_t FileReadFrom(const std::string& name,
                     int64_t offset,
                     std::string& bytes,
                     size_t limit = 16 << 20);
// The last line of a file that a kill may have cut short in the middle of its append (a write
// can stop at a page boundary): text after the last line end. When cut says so, it is cut off;
// else it gets its line end, so that the next line appended does not run on from it.
enum class TornLine { kNone, kCut, kEnded };
TornLine MendTornLine(const std::string& name, bool (*cut)(const std::string& text));
// Replaces target by source in one step and makes that last across a crash; source takes
// target's permissions first. A target that is a symbolic link stays one: the file it points
// to is replaced, so source must lie in that file's folder (WorkFileFor).
bool FileReplace(const std::string& source, const std::string& target);
// The name of a rewrite's work file for target: workName beside the file that target finally
// points to, so that its rename stays within one folder.
std::string WorkFileFor(const std::string& target, const std::string& workName);
// The file a name stands for once its symbolic links are followed; the end need not exist.
std::string LinkTarget(const std::string& name);
// name as a path from the root: a relative one from Tavrix's folder.
std::string AbsolutePathOf(const std::string& name);
// Makes a file's creation or rename in the folder of name (its link's target) last across a
// crash.
bool SyncFolderOf(const std::string& name);

// Locks the folder for the rest of the process's life; the kernel lets go at any exit. True
// when this process holds it; false when another does, with holder its process id (0 when it
// cannot be told) or, when the folder cannot be opened, with holder -1.
bool LockFolderForLife(const std::string& folder, int& holder);

// Removes what a crash of this user's may have left under name: only a plain file of this user
// with no other name. False, and nothing touched, for a link or anyone else's file.
bool RemoveOwnLeftover(const std::string& name);
