#include "tools/exportsystemd.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "platform/bytes.h"
#include "platform/cp437.h"
#include "tools/pipeclient.h"

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string Field(const QueueEntry& entry, int field, bool twoDigits) {
  if (!FieldRestricted(entry, field))
    return "*";
  std::string out;
  for (int v : FieldValues(entry, field)) {
    char buf[8];
    snprintf(buf, sizeof buf, twoDigits ? "%02d" : "%d", v);
    out += (out.empty() ? "" : ",") + std::string(buf);
  }
  return out;
}

bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f)
    return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// A line of the unit that says where it came from, with no byte that would end it.
std::string Shown(const std::string& text) {
  return Utf8OrCp437(text, true);
}

}  // namespace

std::string OnCalendar(const QueueEntry& entry) {
  std::string out;
  if (FieldRestricted(entry, TimeFields::kDow)) {
    for (int v : FieldValues(entry, TimeFields::kDow))
      out += (out.empty() ? "" : ",") + std::string(kWeekdays[v]);
    out += " ";
  }
  out += "*-" + Field(entry, TimeFields::kMonths, true) + "-" +
         Field(entry, TimeFields::kDays, true) + " " + Field(entry, TimeFields::kHours, true) +
         ":" + Field(entry, TimeFields::kMinutes, true) + ":00";
  if (std::string zone = LocalZoneName(); getenv("TZ") && !zone.empty())
    out += " " + zone;
  return out;
}

std::string UnitName(const ExportEntry& e) {
  std::string name = "tavrix-";
  for (unsigned char c : Bytes(e.key))
    name += isalnum(c) || c == '-' || c == '_' || c == '.' ? static_cast<char>(c) : '_';
  return name;
}

std::string UnitText(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '%' ? std::string("%%") : std::string(1, c);  // no specifier
  return out;
}

std::string UnitWord(const std::string& word, bool exec) {
  std::string out = "\"";
  for (char c : UnitText(word)) {
    if (c == '\\' || c == '"')
      out += '\\';
    if (c == '$' && exec)
      out += c;  // "$$": no variable
    out += c;
  }
  return out + "\"";
}

std::string ServiceText(const ExportEntry& e, const std::string& here) {
  StartCommand start = StartOf(*e.entry, here);
  std::string exec;
  for (const std::string& w : start.argv)
    exec += (exec.empty() ? "" : " ") + UnitWord(w, true);
  return "# Made by tvxctl export from line " + std::to_string(e.line) + " of " + here +
         "/Tavrix.DAT:\n# " + Shown(e.lineText) + "\n[Unit]\nDescription=Tavrix entry " + e.key +
         "\n\n[Service]\nType=oneshot\nWorkingDirectory=" + UnitText(start.directory) +
         "\nEnvironment=" + UnitWord("PATH=" + start.path, false) + "\nExecStart=" + exec + "\n";
}

std::string TimerText(const ExportEntry& e) {
  return "# Made by tvxctl export from line " + std::to_string(e.line) + " of Tavrix.DAT:\n# " +
         Shown(e.lineText) + "\n[Unit]\nDescription=Tavrix entry " + e.key +
         "\n\n[Timer]\nOnCalendar=" + OnCalendar(*e.entry) +
         "\n# Tavrix starts at the minute, and nothing that fell due while it was not running.\n"
         "AccuracySec=1s\nPersistent=false\n\n[Install]\nWantedBy=timers.target\n";
}

int WriteSystemdUnits(const std::vector<const ExportEntry*>& entries,
                      const std::string& here,
                      const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
    Fail(kMalformed, "cannot make the folder " + dir);
  for (const ExportEntry* e : entries) {
    std::string name = dir + "/" + UnitName(*e);
    if (!WriteFile(name + ".service", ServiceText(*e, here)) ||
        !WriteFile(name + ".timer", TimerText(*e)))
      Fail(kMalformed, "cannot write " + name + ".service and .timer");
    printf("%s.timer\n", name.c_str());
  }
  return kOk;
}
