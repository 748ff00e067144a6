// tvxctl import-crontab: a crontab's lines as Tavrix.DAT lines. Every line cron would run is
// carried over with the same times and the same effect, or refused with the reason and what to
// do. The time fields are checked with the schedule parser's own grammar. A command that
// Tavrix cannot start as cron does from its line (longer than an entry keeps, needing the
// crontab's environment lines, cron's "%" input, or shell syntax where Tavrix starts the
// program directly) becomes a small script, and the line runs that; a shell line that needs
// no script gets cron's empty input (/dev/null) on the line itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct ImportOptions {
  std::string source = "stdin";  // the file's name as given, for the reports and the scripts' names
  bool system = false;           // /etc/crontab format: a user field after the times
  std::string user;              // the user Tavrix runs as: system lines for others are refused
  std::string scriptFolder;      // absolute folder the scripts go to
  std::string scriptBase;        // the scripts' names begin with it; empty: the source's name
};

struct ImportScript {
  std::string name;  // file name in the script folder
  std::string text;
};

struct CrontabImport {
  std::string dataFile;              // the Tavrix.DAT text, CR LF line ends
  std::vector<std::string> reports;  // "SOURCE:LINE: wrote|refused|note: ...", in line order
  std::vector<ImportScript> scripts;
  bool refused = false;  // some line that cron would run was not carried over
};

CrontabImport ImportCrontab(std::string_view crontab, const ImportOptions& options = {});

// Whether a crontab at this path is in the system format (/etc/crontab, /etc/cron.d/*).
bool IsSystemCrontab(const std::string& path);

// tvxctl import-crontab [--system] [-o DATAFILE] [--scripts DIR] [FILE|-]...: the data file
// on standard output (or DATAFILE, put in place in one rename), the scripts in DIR (default:
// Tavrix.CRON beside the data file), a report for every line on standard error. 0 when every
// line came over; 1 when one was refused or a file cannot be read or written.
int ImportCrontabCommand(const std::vector<std::string>& args);
