// The words /bin/sh makes of a text, as a test's reference for how a command line is split.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

inline std::vector<std::string> ShellWords(const std::string& text) {
  std::string command = "for a in " + text + "; do printf '%s\\036' \"$a\"; done";
  std::string quoted = "'";
  for (char c : command)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  FILE* p = popen(("/bin/sh -c " + quoted + "'").c_str(), "r");
  std::string out;
  char buf[256];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
    out.append(buf, n);
  if (p)
    pclose(p);
  std::vector<std::string> words;
  for (size_t from = 0, end; (end = out.find('\036', from)) != std::string::npos; from = end + 1)
    words.push_back(out.substr(from, end - from));
  return words;
}
