#include "tools/exportentries.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/critsec.h"
#include "platform/paths.h"
#include "platform/sessions.h"
#include "queue/due.h"
#include "queue/parser.h"
#include "terminals/keptoutput.h"
#include "tools/exportkube.h"
#include "tools/exportsystemd.h"
#include "tools/pipeclient.h"

namespace {

constexpr int kFieldLow[] = {0, 0, 1, 1, 0};
constexpr int kFieldHigh[] = {59, 23, 31, 12, 6};

// The data file reader's line kinds that are no schedule line: empty, "LOG:", remarks and
// comments ("#"), AT lines ("@ ").
bool IsScheduleLine(const std::string& line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos)
    return false;
  std::string text = line.substr(start);
  return !StartsWithNoCase(text, "LOG:") && text[0] != '#' && !StartsWithNoCase(text, "@ ");
}

std::string Here() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

}  // namespace

std::vector<ExportEntry> ReadExportEntries(const std::string& text) {
  std::vector<ExportEntry> entries;
  ProgramFactsCache cache;
  std::istringstream in(text);
  long lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (size_t nul = line.find('\0'); nul != std::string::npos)
      line.resize(nul);
    if (!IsScheduleLine(line))
      continue;
    std::string work = line;
    uint16_t status = kParseOk;
    CritSec lock;  // the parser counts the entry in the queue list's counters
    std::unique_ptr<QueueEntry> entry(
        Process_Line(work, static_cast<int32_t>(lineNumber), kScheduleLine, status));
    if (!entry)
      continue;  // the reader passes over it as well
    ExportEntry e;
    e.number = static_cast<int>(entries.size()) + 1;
    e.line = lineNumber;
    e.lineText = entry->lineText;
    e.key = EntryFolderName(FileNameOf(entry->program), entry->lineText);
    e.entry = std::move(entry);
    entries.push_back(std::move(e));
  }
  return entries;
}

bool FieldRestricted(const QueueEntry& entry, int field) {
  return entry.times.Values(static_cast<TimeFields::Field>(field)).has_value();
}

std::vector<int> FieldValues(const QueueEntry& entry, int field) {
  std::vector<int> values;
  for (const TimeValue& v : entry.times.Values(static_cast<TimeFields::Field>(field)))
    if (v.value >= kFieldLow[field] && v.value <= kFieldHigh[field])
      values.push_back(v.value);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

std::string CarryProblem(const QueueEntry& entry) {
  if (entry.macro())
    return "a macro check (/M:) decides each start, which a timer cannot ask";
  if (RunsAtStart(entry))
    return "@reboot runs when Tavrix starts, at no time of day";
  std::string console;
  auto note = [&console](bool set, const char* word) {
    if (set)
      console += (console.empty() ? "" : ", ") + std::string(word);
  };
  note(entry.notJumpable, "/NJ");
  note(entry.fgBg == 1, "/FG");
  note(entry.screenMode == 2, "/WIND");
  note(entry.minimized, "minimised (\"-\")");
  note(entry.typeOverride, "a session type (/PM, /OS2, /VDM)");
  note(entry.notifyUser, "/NU");
  note(entry.posX() || entry.posY(), "/POS");
  note(entry.sizeX() || entry.sizeY(), "/SIZE");
  if (!console.empty())
    return "its switches act on Tavrix's console, which a timer has not: " + console;
  for (int f = 0; f < TimeFields::kFieldCount; ++f)
    if (FieldRestricted(entry, f) && FieldValues(entry, f).empty())
      return "a time field has no value that can match: it is never due";
  DateTime now = DosGetDateTime();
  if (!NextDueMinute(entry, now))
    return "no day of the calendar matches its fields: it is never due";
  return "";
}

StartCommand StartOf(const QueueEntry& entry, const std::string& here) {
  StartCommand start;
  std::string dir = ToHostPath(std::string(entry.path()));
  start.directory = dir.empty() ? here : dir[0] == '/' ? dir : here + "/" + dir;
  const char* path = getenv("PATH");
  start.path = start.directory + ":" + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string options(entry.options());
  if (entry.useShell == 1) {
    const char* comspec = getenv("COMSPEC");
    start.argv = {comspec && *comspec ? comspec : "/bin/sh", "-c", entry.program + " " + options};
    return start;
  }
  std::string found = SearchPathFrom(start.directory, ToHostPath(entry.program));
  start.argv.push_back(found.empty() ? entry.program : AbsolutePath(found));
  for (const std::string& word : SplitInputs(options))
    start.argv.push_back(word);
  return start;
}

std::string LocalZoneName() {
  const char* tz = getenv("TZ");
  std::string name = tz ? tz : "";
  if (!name.empty() && name[0] == ':')
    name.erase(0, 1);
  if (name.empty()) {
    char target[PATH_MAX];
    ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0)
      name.assign(target, static_cast<size_t>(n));
  }
  size_t zoneinfo = name.find("zoneinfo/");
  if (zoneinfo != std::string::npos)
    name.erase(0, zoneinfo + 9);
  if (name.empty() || name[0] == '/' || name.find_first_of(" ,") != std::string::npos)
    return "";
  return name;
}

int ExportCommand(const std::vector<std::string>& words) {
  std::string folder, systemdDir, image = "debian:bookworm-slim", ns = "default";
  bool kubernetes = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    bool value = i + 1 < words.size();
    if (w == "--systemd" && value)
      systemdDir = words[++i];
    else if (w == "--kubernetes")
      kubernetes = true;
    else if (w == "-C" && value)
      folder = words[++i];
    else if (w == "--image" && value)
      image = words[++i];
    else if (w == "--namespace" && value)
      ns = words[++i];
    else
      Fail(kMalformed,
           "export takes --systemd DIR or --kubernetes [--image IMAGE] [--namespace "
           "NS], and -C FOLDER, not '" +
               w + "'");
  }
  if (kubernetes == !systemdDir.empty())
    Fail(kMalformed, "export takes one of --systemd DIR and --kubernetes");
  if (!systemdDir.empty() && systemdDir[0] != '/')
    systemdDir = Here() + "/" + systemdDir;
  if (!folder.empty() && chdir(folder.c_str()) != 0)
    Fail(kMalformed, "cannot change to the folder " + folder);
  std::ifstream in("Tavrix.DAT", std::ios::binary);
  if (!in)
    Fail(kMalformed, "there is no Tavrix.DAT in " + Here());
  std::stringstream text;
  text << in.rdbuf();
  std::vector<ExportEntry> entries = ReadExportEntries(text.str());
  std::string here = Here();
  std::vector<const ExportEntry*> carried;
  for (const ExportEntry& e : entries) {
    if (std::string problem = CarryProblem(*e.entry); !problem.empty())
      fprintf(stderr, "tvxctl: entry %d (line %ld) is not carried: %s: %s\n", e.number, e.line,
              problem.c_str(), Utf8OrCp437(e.lineText, true).c_str());
    else
      carried.push_back(&e);
  }
  if (kubernetes)
    return WriteCronJobs(carried, here, image, ns);
  return WriteSystemdUnits(carried, here, systemdDir);
}
