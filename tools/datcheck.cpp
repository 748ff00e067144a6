/*
 * Runs the schedule lines of a data file through Process_Line and reports what the log said about
 * them. CheckCommand reads the file, CheckDataText parses it line by line, and CheckReport puts
 * the file's name and line number before each message. The messages arrive through the log mirror
 * on standard error, which CaughtStandardError diverts to memory meanwhile. That diversion holds
 * for the whole process, so other output to standard error would end up among the notes.
 */
#include "tools/datcheck.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "log/log.h"
#include "platform/critsec.h"
#include "queue/datfile.h"
#include "queue/parser.h"

namespace {

// While one lives, what is written to standard error is kept in memory instead.
class CaughtStandardError {
 public:
  CaughtStandardError() {
    // Flushed first, so that earlier text still reaches the real standard error; the mirror goes
    // on only after the switch.
    fflush(stderr);
    memory_ = memfd_create("tvxctl-notes", MFD_CLOEXEC);
    saved_ = dup(STDERR_FILENO);
    if (memory_ >= 0 && saved_ >= 0)
      dup2(memory_, STDERR_FILENO);
    LogMirrorToStandardError(true);
  }
  ~CaughtStandardError() {
    // The mirror goes off and the rest is flushed while descriptor 2 still leads to memory;
    // restored sooner, it would let leftovers out.
    LogMirrorToStandardError(false);
    fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, STDERR_FILENO);
      close(saved_);
    }
    if (memory_ >= 0)
      close(memory_);
  }
  // What came since the last call.
  std::string Take() {
    FlushLogMirror();
    fflush(stderr);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Descriptor 2 is a duplicate of memory_ and shares its file offset, so a plain read would
    // move the place where the next message is written; pread uses its own place, read_.
    while (memory_ >= 0 && (got = pread(memory_, buffer, sizeof buffer, read_)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
      read_ += got;
    }
    return text;
  }

 private:
  int memory_ = -1;
  int saved_ = -1;
  off_t read_ = 0;
};

// The log line's text without its "MM/DD/YYY HH:MM " in front.
std::vector<std::string> Notes(const std::string& caught) {
  std::vector<std::string> notes;
  std::istringstream in(caught);
  for (std::string line; std::getline(in, line);) {
    // Cuts after the second blank: "12/22/126 09:00 Skipped" gives "Skipped"; a line with fewer
    // blanks is kept whole.
    size_t space = line.find(' ');
    space = space == std::string::npos ? space : line.find(' ', space + 1);
    notes.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return notes;
}

// The kinds of line the data file reader tells apart, by the line's start in any case.
bool IsScheduleLine(std::string_view text, bool& atLine) {
  size_t start = text.find_first_not_of(" \t");
  text = start == std::string_view::npos ? std::string_view() : text.substr(start);
  atLine = StartsWithNoCase(std::string(text), "@ ");
  return !text.empty() && !StartsWithNoCase(std::string(text), "LOG:") && text[0] != '#';
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::stringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

CheckedFile CheckDataText(const std::string& text) {
  CheckedFile file;
  CaughtStandardError caught;
  ProgramFactsCache cache;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // getline takes off only the \n, so the \r of a DOS line end would otherwise reach the parser.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    bool atLine = false;
    if (!IsScheduleLine(line, atLine))
      continue;
    CheckedLine checked;
    checked.number = number;
    checked.text = line;
    if (atLine) {
      // An AT line gets a note but counts neither as an entry nor as refused.
      LOG(kLogBoth, "AT Entry in DATAFile Skipped!");
    } else {
      // The parser works on a copy, so the text reported stays as the file has it.
      std::string parsed = line;
      uint16_t status = kParseOk;
      CritSec lock;  // the parser counts the entry in the queue list's counters
      QueueEntry* entry = Process_Line(parsed, number, kScheduleLine, status);
      checked.refused = !entry;
      if (entry) {
        entry->queueNo = static_cast<uint16_t>(++file.entries);
        // From here the checked line owns the entry and frees it through FreeQueue.
        checked.entry.reset(entry, FreeQueue);
      } else {
        ++file.refused;
      }
    }
    // Taken after each line parsed, so that a note is filed under the line that caused it.
    checked.notes = Notes(caught.Take());
    file.lines.push_back(std::move(checked));
  }
  return file;
}

std::string CheckReport(const std::string& name, const CheckedFile& file) {
  std::string out;
  for (const CheckedLine& line : file.lines) {
    std::string head = name + ":" + std::to_string(line.number) + ": ";
    for (const std::string& note : line.notes)
      out += head + note + "\n";
    if (line.refused)
      out += head + "refused, not scheduled: " + line.text + "\n";
  }
  out += name + ": " + std::to_string(file.entries) + " entries, " + std::to_string(file.refused) +
         " lines refused";
  if (file.entries == 0)
    out += "; Tavrix ends on a data file without entries";
  return out + "\n";
}

int CheckCommand(const std::vector<std::string>& args) {
  if (args.size() > 2) {
    fprintf(stderr, "tvxctl: check takes one FILE\n");
    return 1;
  }
  // args[0] is the command word itself, so a size of 2 means that a file was named.
  std::string name = args.size() == 2 ? args[1] : kDataFile;
  std::string text;
  if (!ReadWholeFile(name, text)) {
    fprintf(stderr, "tvxctl: check: %s cannot be read: %s\n", name.c_str(), strerror(errno));
    return 1;
  }
  CheckedFile file = CheckDataText(text);
  fputs(CheckReport(name, file).c_str(), stdout);
  return file.Acceptable() ? 0 : 1;
}
