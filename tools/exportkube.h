// tvxctl export --kubernetes: one batch/v1 CronJob for each entry, printed as YAML documents.
// Kubernetes, like cron, runs a line whose days of the month and of the week are both
// restricted when either matches; Tavrix only when both do. Such a job's schedule keeps the days
// of the month and leaves the days of the week to a guard in its command, said in an
// annotation. Tavrix never runs two copies of an entry: concurrencyPolicy Forbid.
#pragma once

#include <string>
#include <vector>

#include "tools/exportentries.h"

// The five fields as cron reads them; guarded is set when the days of the week moved to the
// guard.
std::string CronSchedule(const QueueEntry& entry, bool& guarded);
// Shell text that ends the job with 0 unless today (date +%w, in TZ) is one of its weekdays,
// then runs "$0" "$@".
std::string WeekdayGuard(const QueueEntry& entry);
// "tavrix-" and the key in the letters, digits and "-" a CronJob's name may hold, at most 52.
std::string CronJobName(const ExportEntry& e);
std::string CronJobYaml(const ExportEntry& e,
                        const std::string& here,
                        const std::string& image,
                        const std::string& ns,
                        const std::string& zone);

// Prints every entry's CronJob; the exit code.
int WriteCronJobs(const std::vector<const ExportEntry*>& entries,
                  const std::string& here,
                  const std::string& image,
                  const std::string& ns);
