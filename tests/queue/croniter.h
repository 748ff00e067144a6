// python3-croniter as a second reading of cron's time fields, from outside this project: the
// next due minutes of each expression, asked of one python run. A test that holds Tavrix's
// minutes against it needs no reading of cron's of our own making.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace croniter {

// The first count minutes at or after y-m-d hour:minute (local, naive) in which each
// expression (five fields or an "@" word) is due; empty for one that croniter refuses.
inline std::vector<std::vector<std::string>> Next(const std::vector<std::string>& expressions,
                                                  int y,
                                                  int m,
                                                  int d,
                                                  int hour,
                                                  int minute,
                                                  size_t count) {
  {
    std::ofstream out("cron_oracle.in");
    for (const std::string& e : expressions)
      out << e << "\n";
  }
  const char* script =
      "import sys, datetime\n"
      "from croniter import croniter\n"
      "y, m, d, h, mi, n = map(int, sys.argv[1:7])\n"
      "start = datetime.datetime(y, m, d, h, mi) - datetime.timedelta(minutes=1)\n"
      "for line in open('cron_oracle.in'):\n"
      "    try:\n"
      "        it = croniter(line.strip(), start)\n"
      "        print(' '.join(it.get_next(datetime.datetime).strftime('%Y-%m-%d_%H:%M')"
      " for _ in range(n)))\n"
      "    except Exception:\n"
      "        print('')\n";
  {
    std::ofstream out("cron_oracle.py");
    out << script;
  }
  std::string command = "/usr/bin/python3 cron_oracle.py " + std::to_string(y) + " " +
                        std::to_string(m) + " " + std::to_string(d) + " " + std::to_string(hour) +
                        " " + std::to_string(minute) + " " + std::to_string(count);
  std::vector<std::vector<std::string>> result;
  FILE* in = popen(command.c_str(), "r");
  if (!in)
    return result;
  char buffer[8192];
  while (fgets(buffer, sizeof buffer, in)) {
    std::vector<std::string> times;
    std::string word;
    for (char* p = buffer; *p; ++p) {
      if (*p == ' ' || *p == '\n') {
        if (!word.empty())
          times.push_back(word);
        word.clear();
      } else {
        word += *p == '_' ? ' ' : *p;
      }
    }
    result.push_back(times);
  }
  pclose(in);
  return result;
}

}  // namespace croniter
