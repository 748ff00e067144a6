/*
 * Fetches the AT entries over a pipe connection and shows them as a table or JSON, and keeps a
 * file of AT lines that got no answer. The table, the JSON and the id check all pass the raw
 * replies through Records, so they agree on what counts as an entry. In the file, a line is noted,
 * looked up by its job and removed by its exact text; without a runtime folder, those calls change
 * and find nothing.
 */
#include "tools/atqueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "common/formatted.h"
#include "common/wire.h"
#include "platform/cp437.h"
#include "platform/runtimedir.h"
#include "tools/json.h"
#include "tools/listview.h"
#include "tools/pipeclient.h"

namespace {

// id state date time line
constexpr size_t kAtFields = 5;

std::vector<std::vector<std::string>> Records(const std::vector<std::string>& replies) {
  std::vector<std::vector<std::string>> records;
  for (const std::string& reply : replies) {
    std::vector<std::string> f = FieldsKeepingEmpty(reply);
    if (f.size() < kAtFields)
      continue;
    // Each pass puts the sixth field back onto the fifth with its separator, so a program line
    // split into three pieces is whole again after two.
    while (f.size() > kAtFields) {  // a separator byte inside the program line
      f[kAtFields - 1] += kFieldMark + f[kAtFields];
      f.erase(f.begin() + kAtFields);
    }
    records.push_back(f);
  }
  return records;
}

}  // namespace

std::string IsoDate(const std::string& word) {
  int m, d, y;
  char tail;
  if (sscanf(word.c_str(), "%d/%d/%d%c", &m, &d, &y, &tail) != 3)
    return word;
  char buf[32];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d", y + 1900, m, d);
  return buf;
}

std::string IsoTime(const std::string& word) {
  int h, m;
  char tail;
  if (sscanf(word.c_str(), "%d:%d%c", &h, &m, &tail) != 2)
    return word;
  char buf[32];
  snprintf(buf, sizeof buf, "%02d:%02d", h, m);
  return buf;
}

std::string AtQueueTable(const std::vector<std::string>& replies) {
  std::string out;
  for (const auto& f : Records(replies)) {
    // The heading waits for the first record, so an empty out at the end means that there was
    // none.
    if (out.empty())
      out = "ID        DATE        TIME   STATE    PROGRAM\n";
    out +=
        Formatted("%-9s %-11s %-6s %-8s ", f[0].c_str(), Utf8OrCp437(IsoDate(f[2]), true).c_str(),
                  Utf8OrCp437(f[3], true).c_str(), StateName(atoi(f[1].c_str()))) +
        Utf8OrCp437(f[4], true) + "\n";
  }
  return out.empty() ? "no AT entries\n" : out;
}

std::string AtQueueJson(const std::vector<std::string>& replies) {
  std::string out = "[";
  for (const auto& f : Records(replies)) {
    // Before the first object out holds only "[", so a size over 1 calls for a comma; without
    // records the result is "[]".
    out += (out.size() > 1 ? ",\n " : "") + JsonObject()
                                                .FormatVersion()
                                                .Text("id", f[0])
                                                .Text("atDate", IsoDate(f[2]))
                                                .Text("atTime", IsoTime(f[3]))
                                                .Text("state", StateName(atoi(f[1].c_str())))
                                                .Text("line", f[4])
                                                .Close();
  }
  return out + "]\n";
}

std::vector<std::string> AtQueueReplies() {
  Connection c;
  c.check = "tvxctl list --at";
  Send(c, kAtQueueRequest);
  std::vector<std::string> replies;
  // The end reply is stored before it is tested, so it is the last element of the result.
  do {
    replies.push_back(Receive(c));
  } while (replies.back() != kEodReply);
  return replies;
}

bool AtQueueHolds(const std::vector<std::string>& replies, const std::string& id) {
  for (const auto& f : Records(replies))
    if (f[0] == id)
      return true;
  return false;
}

namespace {

std::string UnansweredFile() {
  std::string dir = RuntimeDir();
  // An empty name stands for no folder; opening it fails in Unanswered, which then gives no lines.
  return dir.empty() ? std::string() : dir + "/unanswered-at";
}

// The job an AT line stands for: its words but the entered-on date and time.
std::string JobOf(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  // For "@ 12/22/126 09:00 x y /PM AT1.EXE" the loop takes five words and leaves at on the blank
  // after y, so the job is "@ 12/22/126 09:00 /PM AT1.EXE". A line too short for this stands for
  // itself whole.
  for (int i = 0; i < 5; ++i) {
    size_t from = line.find_first_not_of(' ', at);
    if (from == std::string::npos)
      return line;
    at = line.find(' ', from);
    words.push_back(line.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos)
      return line;
  }
  return words[0] + " " + words[1] + " " + words[2] + line.substr(at);
}

std::vector<std::string> Unanswered() {
  std::vector<std::string> lines;
  std::ifstream in(UnansweredFile());
  for (std::string line; std::getline(in, line);)
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

}  // namespace

void NoteUnansweredAt(const std::string& line) {
  std::string name = UnansweredFile();
  int fd = name.empty()
               ? -1
               : open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

std::optional<std::string> EarlierUnansweredAt(const std::string& line) {
  std::string job = JobOf(line);
  // The earlier line comes back with its own entered-on words, which ForgetUnansweredAt needs, as
  // it compares whole lines.
  for (const std::string& earlier : Unanswered())
    if (JobOf(earlier) == job)
      return earlier;
  return std::nullopt;
}

void ForgetUnansweredAt(const std::string& line) {
  std::string name = UnansweredFile();
  if (name.empty())
    return;
  std::vector<std::string> kept;
  for (const std::string& earlier : Unanswered())
    if (earlier != line)
      kept.push_back(earlier);
  // The shortened list is written beside the old one and renamed over it, so the name never leads
  // to a half-written list; after a short write or a failed rename the old list stays.
  std::string work = name + ".new";
  int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return;
  std::string text;
  for (const std::string& l : kept)
    text += l + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok || rename(work.c_str(), name.c_str()) != 0)
    unlink(work.c_str());
}
