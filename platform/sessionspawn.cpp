#include "platform/sessionspawn.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/childstart.h"
#include "platform/paths.h"
#include "platform/sessionenvironment.h"
#include "platform/sessiontable.h"
#include "platform/sessionterminal.h"

namespace {

// What a start runs, made in the start thread's own buffers.
struct Command {
  std::string here;     // Tavrix's own directory, read once per start
  std::string program;  // absolute
  std::vector<std::string> words;
  size_t wordCount = 0;
  std::string path;  // the command processor's PATH, the session's directory first
  std::string word;  // the word being split
  std::shared_ptr<const SessionEnvironment> env;
  std::vector<char*> argv, envp;  // each ends in a null

  void AddWord(const char* text, size_t size) {
    if (wordCount == words.size())
      words.emplace_back();
    words[wordCount++].assign(text, size);
  }
};

// Calls sink with each word of inputs: split at blanks, double quotes grouping (and dropped).
// word is the buffer the words are made in, reused from call to call.
template <typename Sink>
void ForEachInputWord(const std::string& inputs, std::string& word, Sink sink) {
  word.clear();
  bool inWord = false, quoted = false;
  for (char c : inputs) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord)
        sink(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord)
    sink(word);
}

// Inputs " /c TEXT" run TEXT through the command processor as "-c TEXT"; the session's
// directory leads its PATH, so that programs there are found first.
void CommandProcessorCommand(const STARTDATA& data, const std::string& directory, Command& c) {
  c.program = data.PgmName.find('/') != std::string::npos ? data.PgmName
                                                          : SearchPathFrom(directory, data.PgmName);
  const std::string& inputs = data.PgmInputs;
  size_t from = inputs.find_first_not_of(' ');
  if (from == std::string::npos)
    from = inputs.size();
  if (inputs.compare(from, 3, "/c ") == 0) {
    from += 3;
  } else if (inputs.compare(from, std::string::npos, "/c") == 0) {
    from = inputs.size();
  }
  c.AddWord(data.PgmName.data(), data.PgmName.size());
  c.AddWord("-c", 2);
  c.AddWord(inputs.data() + from, inputs.size() - from);
  auto end = c.envp.end() - 1;  // before the closing null
  auto old =
      std::find_if(c.envp.begin(), end, [](const char* e) { return strncmp(e, "PATH=", 5) == 0; });
  c.path.assign("PATH=");
  if (directory.empty()) {
    c.path += c.here;
  } else {
    if (directory[0] != '/')
      c.path.append(c.here).append("/");
    c.path += directory;
  }
  if (old != end) {
    c.path.append(":").append(*old + 5);
    *old = c.path.data();
  } else {
    c.envp.insert(end, c.path.data());
  }
}

void DirectCommand(const STARTDATA& data, const std::string& directory, Command& c) {
  c.program = SearchPathFrom(directory, ToHostPath(data.PgmName));
  c.AddWord(data.PgmName.data(), data.PgmName.size());
  ForEachInputWord(data.PgmInputs, c.word,
                   [&](const std::string& w) { c.AddWord(w.data(), w.size()); });
}

// The program, its words and its environment; false when the program is not found.
bool PrepareCommand(const STARTDATA& data, const std::string& directory, Command& c) {
  char cwd[PATH_MAX];
  c.here.assign(getcwd(cwd, sizeof cwd) ? cwd : ".");
  c.wordCount = 0;
  c.env = CurrentSessionEnvironment();
  c.envp.assign(c.env->pointers.begin(), c.env->pointers.end());
  if (data.viaCommandProcessor) {
    CommandProcessorCommand(data, directory, c);
  } else {
    DirectCommand(data, directory, c);
  }
  if (c.program.empty())
    return false;
  // Found from here; the child changes its directory before it starts the program.
  if (c.program[0] != '/') {
    c.word.assign(c.here).append("/").append(c.program);
    c.program.swap(c.word);
  }
  c.argv.clear();
  for (size_t i = 0; i < c.wordCount; ++i)
    c.argv.push_back(c.words[i].data());
  c.argv.push_back(nullptr);
  return true;
}

uint16_t ResultOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return 5;  // access denied
    case ENOEXEC:
      return 193;  // bad program format
    case EAGAIN:
    case ENOMEM:
      return ERROR_SMG_NO_SESSIONS;
    default:
      return 31;  // general failure
  }
}

// The child on its terminal, recorded under a reserved id; the terminal's descriptors go to
// the result.
SessionStart Spawn(Command& command, SessionTerminal& terminal, const std::string& directory) {
  ChildStart child;
  child.program = command.program.c_str();
  child.argv = command.argv.data();
  child.envp = command.envp.data();
  if (terminal.IsTerminal())
    child.terminal = terminal.slavePath.c_str();
  child.output = terminal.pipeWrite;
  if (!directory.empty())
    child.directory = directory.c_str();
  uint32_t id = ReserveSessionId();
  if (id == 0)
    return SessionStart{ERROR_SMG_NO_SESSIONS, 0, 0};
  int err = 0;
  pid_t pid = StartChild(child, err);
  if (err != 0) {
    ReleaseSessionId(id, pid);
    return SessionStart{ResultOf(err), 0, 0};
  }
  RecordSession(id, pid);
  SessionStart result{0, id, static_cast<uint32_t>(pid)};
  result.output = terminal.master;
  result.hold = terminal.hold;
  result.outputIsTerminal = terminal.IsTerminal();
  terminal.master = -1;
  terminal.hold = -1;
  return result;
}

SessionStart WaitForTerminal() {
  SessionStart result{ERROR_SMG_NO_SESSIONS, 0, 0};
  result.waitForTerminal = true;
  return result;
}

}  // namespace

SessionStart SpawnSession(const STARTDATA& data,
                          const std::string& directory,
                          SessionOutputs outputs) {
  thread_local Command command;
  if (!PrepareCommand(data, directory, command))
    return SessionStart{ERROR_FILE_NOT_FOUND, 0, 0};
  SessionTerminal terminal;
  bool wanted = outputs != SessionOutputs::kNone;
  // A run without its terminal would lose what it prints: no start at all, or a late one.
  if (wanted) {
    TerminalOpened opened = OpenSessionTerminal(terminal, outputs == SessionOutputs::kTerminals);
    if (opened == TerminalOpened::kWait)
      return WaitForTerminal();
    if (opened == TerminalOpened::kNone)
      return SessionStart{ERROR_SMG_NO_SESSIONS, 0, 0};
  }
  SessionStart result = Spawn(command, terminal, directory);
  if (result.rc == 0) {
    result.noTerminalLeft =
        wanted && !terminal.IsTerminal() && outputs == SessionOutputs::kTerminals;
  }
  CloseSessionTerminal(terminal);
  return result;
}

std::vector<std::string> SplitInputs(const std::string& inputs) {
  std::vector<std::string> words;
  std::string word;
  ForEachInputWord(inputs, word, [&](const std::string& w) { words.push_back(w); });
  return words;
}
