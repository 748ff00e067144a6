#include "tools/atqueue.h"

#include <cstdio>
#include <cstdlib>

#include "common/wire.h"
#include "platform/cp437.h"
#include "tools/json.h"
#include "tools/listview.h"

namespace {

// id state date time line
constexpr size_t kAtFields = 5;

std::vector<std::vector<std::string>> Records(const std::vector<std::string>& replies) {
  std::vector<std::vector<std::string>> records;
  for (const std::string& reply : replies) {
    std::vector<std::string> f = FieldsKeepingEmpty(reply);
    if (f.size() < kAtFields)
      continue;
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
  char line[256];
  for (const auto& f : Records(replies)) {
    if (out.empty())
      out = "ID        DATE        TIME   STATE    PROGRAM\n";
    snprintf(line, sizeof line, "%-9s %-11s %-6s %-8s ", f[0].c_str(),
             Utf8OrCp437(IsoDate(f[2]), true).c_str(), Utf8OrCp437(f[3], true).c_str(),
             StateName(atoi(f[1].c_str())));
    out += line + Utf8OrCp437(f[4], true) + "\n";
  }
  return out.empty() ? "no AT entries\n" : out;
}

std::string AtQueueJson(const std::vector<std::string>& replies) {
  std::string out = "[";
  for (const auto& f : Records(replies)) {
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
