// tvxctl import-crontab: a crontab's lines as Tavrix.DAT lines. The time fields are taken as
// written (Tavrix reads cron's spellings); what Tavrix would read otherwise is changed or left
// out, and each such line gets a report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CrontabImport {
  std::string dataFile;              // the Tavrix.DAT text, CR LF line ends
  std::vector<std::string> reports;  // one per crontab line not carried over or changed
};

CrontabImport ImportCrontab(std::string_view crontab);

// tvxctl import-crontab [FILE|-]: the data file on standard output, the reports on standard
// error. 0, or 1 when the input cannot be read.
int ImportCrontabCommand(const std::vector<std::string>& args);
