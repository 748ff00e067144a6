// Programs that are no session (sessions.h, DosStartBackground): started like a session
// without a terminal, reaped with the sessions (sessiontable.h).
#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/childstart.h"
#include "platform/sessionenvironment.h"
#include "platform/sessions.h"
#include "platform/sessiontable.h"

pid_t DosStartBackground(const std::vector<std::string>& argv,
                         const std::vector<std::string>& variables,
                         std::function<void(uint16_t)> ended,
                         int& error) {
  std::shared_ptr<const SessionEnvironment> env = CurrentSessionEnvironment();
  std::vector<std::string> entries;
  for (const std::string& e : env->entries) {
    std::string name = e.substr(0, e.find('='));
    bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& v) {
      // The compare covers the name and its "=", so TERM=dumb replaces an inherited TERM=xterm but
      // leaves TERMINFO=/x alone.
      return v.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced)
      entries.push_back(e);
  }
  entries.insert(entries.end(), variables.begin(), variables.end());
  // Both arrays point into the strings of entries and words, so neither vector may change from
  // here until StartChild returns.
  std::vector<char*> envp, args;
  for (auto& e : entries)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  for (auto& w : words)
    args.push_back(w.data());
  args.push_back(nullptr);
  ChildStart child;
  // at(0) throws on an empty argv, before any child exists.
  child.program = words.at(0).c_str();
  child.argv = args.data();
  child.envp = envp.data();
  error = 0;
  pid_t pid = StartChild(child, error);
  if (pid <= 0) {
    if (error == 0)
      error = EAGAIN;
    return -1;
  }
  // A pid together with an error is a child that was made but could not run the program; it gets
  // no record, and ended is not handed on.
  if (error != 0) {
    ForgetChild(pid);
    return -1;
  }
  RecordBackground(pid, std::move(ended));
  return pid;
}
