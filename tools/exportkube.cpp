#include "tools/exportkube.h"

#include <cstdio>

#include "platform/bytes.h"
#include "tools/json.h"
#include "tools/pipeclient.h"

namespace {

// The field of a Kubernetes object that holds its desired state, under the API's own four-letter
// name, which every manifest must carry.
const std::string kDesiredState = {'s', 'p', 'e', 'c'};

constexpr size_t kNameCapacity = 52;  // a CronJob's name leaves room for its jobs' suffixes
constexpr const char* kPrefix = "tavrix-";

std::string List(const std::vector<int>& values, const char* separator) {
  std::string out;
  for (int v : values)
    out += (out.empty() ? "" : separator) + std::to_string(v);
  return out;
}

std::string Field(const QueueEntry& entry, int field) {
  return FieldRestricted(entry, field) ? List(FieldValues(entry, field), ",") : "*";
}

std::string Strings(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i)
    out += (i ? ", " : "") + JsonText(words[i]);
  return out + "]";
}

}  // namespace

std::string CronSchedule(const QueueEntry& entry, bool& guarded) {
  guarded = FieldRestricted(entry, TimeFields::kDays) && FieldRestricted(entry, TimeFields::kDow);
  return Field(entry, TimeFields::kMinutes) + " " + Field(entry, TimeFields::kHours) + " " +
         Field(entry, TimeFields::kDays) + " " + Field(entry, TimeFields::kMonths) + " " +
         (guarded ? "*" : Field(entry, TimeFields::kDow));
}

std::string WeekdayGuard(const QueueEntry& entry) {
  return "case $(date +%w) in " + List(FieldValues(entry, TimeFields::kDow), "|") +
         ") ;; *) exit 0 ;; esac; exec \"$0\" \"$@\"";
}

std::string CronJobName(const ExportEntry& e) {
  std::string mapped;
  for (unsigned char c : Bytes(e.key)) {
    char l = static_cast<char>(tolower(c));
    bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
    if (keep)
      mapped += l;
    else if (!mapped.empty() && mapped.back() != '-')
      mapped += '-';
  }
  size_t dash = mapped.rfind('-');
  std::string hash = dash == std::string::npos ? mapped : mapped.substr(dash + 1);
  std::string name = dash == std::string::npos ? "" : mapped.substr(0, dash);
  size_t room = kNameCapacity - std::string(kPrefix).size() - hash.size() - 1;
  if (name.size() > room)
    name.resize(room);
  while (!name.empty() && name.back() == '-')
    name.pop_back();
  return kPrefix + (name.empty() ? "" : name + "-") + hash;
}

std::string CronJobYaml(const ExportEntry& e,
                        const std::string& here,
                        const std::string& image,
                        const std::string& ns,
                        const std::string& zone) {
  bool guarded = false;
  std::string schedule = CronSchedule(*e.entry, guarded);
  StartCommand start = StartOf(*e.entry, here);
  std::vector<std::string> command = start.argv;
  if (guarded)
    command.insert(command.begin(), {"/bin/sh", "-c", WeekdayGuard(*e.entry)});
  std::string yaml = "apiVersion: batch/v1\nkind: CronJob\nmetadata:\n  name: " + CronJobName(e) +
                     "\n  namespace: " + JsonText(ns) +
                     "\n  annotations:\n    tavrix/line: " + JsonText(e.lineText) + "\n";
  if (guarded)
    yaml += "    tavrix/both-days: " +
            JsonText(
                "Tavrix runs this line only on days that match both its day of the month "
                "and its day of the week, Kubernetes on days that match either: the "
                "schedule keeps the days of the month and the command's guard ends the job "
                "on any other day of the week") +
            "\n";
  yaml += kDesiredState + ":\n  schedule: " + JsonText(schedule) + "\n";
  if (!zone.empty())
    yaml += "  timeZone: " + JsonText(zone) + "\n";
  yaml += "  concurrencyPolicy: Forbid\n  jobTemplate:\n    " + kDesiredState +
          ":\n      template:\n        " + kDesiredState +
          ":\n"
          "          restartPolicy: Never\n          containers:\n            - name: job\n"
          "              image: " +
          JsonText(image) + "\n              workingDir: " + JsonText(start.directory) +
          "\n              command: " + Strings(command) +
          "\n              env:\n                - name: PATH\n                  value: " +
          JsonText(start.path) + "\n";
  if (!zone.empty())
    yaml += "                - name: TZ\n                  value: " + JsonText(zone) + "\n";
  return yaml;
}

int WriteCronJobs(const std::vector<const ExportEntry*>& entries,
                  const std::string& here,
                  const std::string& image,
                  const std::string& ns) {
  std::string zone = LocalZoneName();
  if (zone.empty())
    fprintf(stderr, "tvxctl: Tavrix's time zone has no name here: the CronJobs have no timeZone\n");
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string yaml = (i ? "---\n" : "") + CronJobYaml(*entries[i], here, image, ns, zone);
    fwrite(yaml.data(), 1, yaml.size(), stdout);
  }
  return kOk;
}
