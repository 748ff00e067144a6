#include "platform/sessions.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/childstart.h"
#include "platform/paths.h"
#include "platform/sessionterminal.h"
#include "platform/sessionterminalpool.h"
#include "platform/termqueue.h"

extern char** environ;

namespace {

constexpr std::chrono::seconds kStopGrace{3};
constexpr uint32_t kMaxSessionId = 65535;

struct Session {
  pid_t pid;
  bool selectable = true;
};

std::mutex sessionsMutex;
// Never destroyed: threads wait on it until the process ends.
std::condition_variable& sessionsChanged = *new std::condition_variable;
std::map<uint32_t, Session>& sessions = *new std::map<uint32_t, Session>;  // running, by id
// The running sessions' ids by their process: an end is found without a walk through all.
std::unordered_map<pid_t, uint32_t>& sessionOfPid = *new std::unordered_map<pid_t, uint32_t>;
std::map<pid_t, uint16_t>& unclaimed = *new std::map<pid_t, uint16_t>;  // reaped, not yet recorded
std::set<pid_t>& failedChildren = *new std::set<pid_t>;  // could not run their program, not reaped
// Programs that are no session, by pid: told their end by the reaper.
std::map<pid_t, std::function<void(uint16_t)>>& background =
    *new std::map<pid_t, std::function<void(uint16_t)>>;
bool reaperStarted = false;
std::string currentDir;  // empty: Tavrix's own directory
SessionOutputs outputs = SessionOutputs::kTerminals;

uint32_t lastSessionId = 0;

// The next free id after the last one handed out: an id whose end was just reported is not
// handed out again until the others have had their turn, so the end is handled before that.
uint32_t FreeSessionId() {
  for (uint32_t i = 1; i <= kMaxSessionId; ++i) {
    uint32_t id = (lastSessionId + i - 1) % kMaxSessionId + 1;
    if (sessions.count(id))
      continue;
    lastSessionId = id;
    return id;
  }
  return 0;
}

uint16_t ResultOfStatus(int status) {
  return WIFEXITED(status)     ? static_cast<uint16_t>(WEXITSTATUS(status))
         : WIFSIGNALED(status) ? static_cast<uint16_t>(128 + WTERMSIG(status))
                               : 0;
}

// One child's end, under sessionsMutex: a session's end joins the batch to report, a
// background program's the calls to make once the lock is let go.
void NoteEnd(pid_t pid,
             int status,
             std::vector<TermElement>& batch,
             std::vector<std::function<void()>>& calls) {
  uint16_t result = ResultOfStatus(status);
  if (failedChildren.erase(pid))
    return;
  if (auto b = background.find(pid); b != background.end()) {
    calls.push_back([ended = std::move(b->second), result] { ended(result); });
    background.erase(b);
    return;
  }
  auto session = sessionOfPid.find(pid);
  if (session == sessionOfPid.end()) {
    // Ended before its start was recorded (starts run side by side): kept for the record.
    unclaimed[pid] = result;
    return;
  }
  batch.push_back(TermElement{static_cast<uint16_t>(session->second), result});
  // The id is free again only once its end is on the queue: it goes there before the lock does.
  sessions.erase(session->second);
  sessionOfPid.erase(session);
}

// Every end that is there when the reaper wakes is taken at once and reported as one batch,
// in the order the ends came.
void Reap() {
  std::vector<std::pair<pid_t, int>> ended;
  std::vector<TermElement> batch;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(sessionsMutex);
      sessionsChanged.wait(lock, [] { return !sessions.empty() || !background.empty(); });
    }
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno != EINTR)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    ended.clear();
    do {
      ended.emplace_back(pid, status);
    } while ((pid = waitpid(-1, &status, WNOHANG)) > 0);
    batch.clear();
    std::vector<std::function<void()>> calls;
    {
      std::lock_guard<std::mutex> lock(sessionsMutex);
      for (auto [child, how] : ended)
        NoteEnd(child, how, batch, calls);
      PostTerminations(batch.data(), batch.size());
    }
    for (auto& call : calls)
      call();
  }
}

// A child that could not run its program: its start failed, its end is no session's.
void Forget(pid_t pid) {
  if (!unclaimed.erase(pid))
    failedChildren.insert(pid);
}

// Records a started session under the id reserved for it; false when it has already ended.
void Record(uint32_t id, pid_t pid) {
  auto ended = unclaimed.find(pid);
  if (ended == unclaimed.end()) {
    sessions[id].pid = pid;
    sessionOfPid[pid] = id;
    return;
  }
  PostTermination(TermElement{static_cast<uint16_t>(id), ended->second});
  unclaimed.erase(ended);
  sessions.erase(id);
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

// Tavrix's own environment as its sessions get it: TERM names the emulator behind the session
// terminal; COLUMNS and LINES of Tavrix's own terminal are left out. Made once, and again only
// when the environment has changed; a start holds the one it uses.
struct Environment {
  std::vector<const char*> from;  // environ's entries it was made from
  std::vector<std::string> entries;
  std::vector<char*> pointers;  // ends in a null
};

std::shared_ptr<const Environment> SessionEnvironment() {
  static std::mutex mutex;
  static std::shared_ptr<const Environment> made;
  std::lock_guard<std::mutex> lock(mutex);
  size_t n = 0;
  bool same = made != nullptr;
  for (char** e = environ; *e && same; ++e, ++n)
    same = n < made->from.size() && made->from[n] == *e;
  if (same && n == made->from.size())
    return made;
  auto env = std::make_shared<Environment>();
  for (char** e = environ; *e; ++e) {
    env->from.push_back(*e);
    if (strncmp(*e, "TERM=", 5) != 0 && strncmp(*e, "COLUMNS=", 8) != 0 &&
        strncmp(*e, "LINES=", 6) != 0)
      env->entries.emplace_back(*e);
  }
  env->entries.push_back(std::string("TERM=") + kSessionTerm);
  for (auto& e : env->entries)
    env->pointers.push_back(e.data());
  env->pointers.push_back(nullptr);
  made = env;
  return made;
}

// What a start runs: kept by each start thread from one start to the next, so that its
// strings and tables are made once and only grow.
struct Command {
  std::string here;     // Tavrix's own directory, read once per start
  std::string program;  // absolute
  std::vector<std::string> words;
  size_t wordCount = 0;
  std::string path;  // the command processor's PATH, the session's directory first
  std::string word;  // the word being split
  std::shared_ptr<const Environment> env;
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

// The argument words of a direct start into the command's words, without a vector of its own.
void SplitInto(const std::string& inputs, Command& command) {
  ForEachInputWord(inputs, command.word,
                   [&](const std::string& w) { command.AddWord(w.data(), w.size()); });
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
  SplitInto(data.PgmInputs, c);
}

// The program, its words and its environment; false when the program is not found.
bool PrepareCommand(const STARTDATA& data, const std::string& directory, Command& c) {
  char cwd[PATH_MAX];
  c.here.assign(getcwd(cwd, sizeof cwd) ? cwd : ".");
  c.wordCount = 0;
  c.env = SessionEnvironment();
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

// An id for a start about to be made, held while the kernel's part runs unlocked; 0 when
// every id is taken.
uint32_t ReserveSessionId() {
  std::lock_guard<std::mutex> lock(sessionsMutex);
  uint32_t id = FreeSessionId();
  if (id != 0)
    sessions[id] = Session{0};
  return id;
}

// Caller holds sessionsMutex.
void StartReaper() {
  if (reaperStarted)
    return;
  try {
    std::thread(Reap).detach();
    reaperStarted = true;
  } catch (const std::system_error&) {
    // Tried again at the next start; the ends wait in the kernel meanwhile.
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
  std::lock_guard<std::mutex> lock(sessionsMutex);
  if (err != 0) {
    if (pid > 0)
      Forget(pid);
    sessions.erase(id);
    return SessionStart{ResultOf(err), 0, 0};
  }
  Record(id, pid);
  SessionStart result{0, id, static_cast<uint32_t>(pid)};
  result.output = terminal.master;
  result.hold = terminal.hold;
  result.outputIsTerminal = terminal.IsTerminal();
  terminal.master = -1;
  terminal.hold = -1;
  StartReaper();
  sessionsChanged.notify_all();
  return result;
}

// Threads that make starts side by side: the kernel's part of a start (copying the process,
// loading the program) is most of its cost, and one thread uses one core.
class StartPool {
 public:
  template <typename StartOne>
  void Run(std::vector<StartJob>& jobs, StartOne start) {
    std::lock_guard<std::mutex> one(runMutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    // One core each, up to a point: past it the kernel's own locks of the terminals and the
    // process table make the starts wait for each other, and a thousand starts on three
    // threads come no later than on eight (the jobs' own CPU holds the last one back), with
    // less CPU and memory of Tavrix's.
    static const int wanted =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, kMaxWorkers);
    while (workers_ < wanted) {
      try {
        std::thread([this, start, seen = round_] { Work(start, seen); }).detach();
      } catch (const std::system_error&) {
        break;  // no thread left: the ones there are, or the caller alone, make the starts
      }
      ++workers_;
    }
    jobs_ = &jobs;
    next_ = 0;
    busy_ = workers_;
    ++round_;
    wake_.notify_all();
    lock.unlock();
    Take(start);
    lock.lock();
    done_.wait(lock, [this] { return busy_ == 0; });
    jobs_ = nullptr;
  }

 private:
  static constexpr int kMaxWorkers = 2;  // besides the caller
  // Longer than from one minute's starts to the next's.
  static constexpr std::chrono::seconds kQuietTime{75};

  template <typename StartOne>
  void Take(StartOne& start) {
    for (size_t i; (i = next_.fetch_add(1)) < jobs_->size();) {
      StartJob& job = (*jobs_)[i];
      job.result = start(job);
    }
  }

  // Ends after a quiet minute: a thread waits only while starts come every minute. The last
  // one out lets the kept terminals go too.
  template <typename StartOne>
  void Work(StartOne start, uint64_t seen) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, kQuietTime, [&] { return round_ != seen; })) {
          if (--workers_ == 0)
            QuietTerminalPool();
          return;
        }
        seen = round_;
      }
      Take(start);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0)
        done_.notify_all();
    }
  }

  std::mutex runMutex_;  // one round at a time
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<StartJob>* jobs_ = nullptr;
  std::atomic<size_t> next_{0};
  int workers_ = 0, busy_ = 0;
  uint64_t round_ = 0;
};

// Fewer starts than this are made on the calling thread alone.
constexpr size_t kStartsSideBySide = 8;

SessionStart WaitForTerminal() {
  SessionStart result{ERROR_SMG_NO_SESSIONS, 0, 0};
  result.waitForTerminal = true;
  return result;
}

class RealSessionManager : public SessionManager {
 public:
  void StartAll(std::vector<StartJob>& jobs) override {
    TrimTerminalPool();
    // Once one start has to wait for a terminal, the later ones wait behind it, untried: a
    // terminal that frees goes to the first in line. (The pool's threads keep the first
    // call's function: it may hold nothing of this call's.)
    waiting_ = false;
    auto start = [this](StartJob& job) {
      if (waiting_.load())
        return WaitForTerminal();
      SessionStart result = Start(job.data, job.directory);
      if (result.waitForTerminal)
        waiting_ = true;
      return result;
    };
    if (jobs.size() < kStartsSideBySide) {
      for (StartJob& job : jobs)
        job.result = start(job);
      return;
    }
    // Never destroyed: its threads may wait on it until the process ends.
    static StartPool& pool = *new StartPool;
    pool.Run(jobs, start);
  }

  SessionStart Start(const STARTDATA& data, const std::string& directory) override {
    // Each start thread's own, reused: a start allocates only what its words outgrow.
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

  uint16_t Set(uint32_t sessionId, const STATUSDATA& status) override {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    auto it = sessions.find(sessionId);
    if (it == sessions.end())
      return ERROR_SMG_SESSION_NOT_FOUND;
    if (status.SelectInd == SET_SESSION_NON_SELECTABLE)
      it->second.selectable = false;
    return 0;
  }

  uint16_t Stop(uint16_t, uint32_t sessionId) override {
    pid_t pid;
    {
      std::lock_guard<std::mutex> lock(sessionsMutex);
      auto it = sessions.find(sessionId);
      // A reserved id (pid 0) is no session yet: kill(0) would reach Tavrix's own group.
      if (it == sessions.end() || it->second.pid <= 0)
        return ERROR_SMG_SESSION_NOT_FOUND;
      pid = it->second.pid;
    }
    if (kill(-pid, SIGTERM) != 0 && kill(pid, SIGTERM) != 0)
      return ERROR_SMG_SESSION_NOT_FOUND;
    try {
      std::thread([sessionId, pid] {
        std::this_thread::sleep_for(kStopGrace);
        std::lock_guard<std::mutex> lock(sessionsMutex);
        auto it = sessions.find(sessionId);
        if (it != sessions.end() && it->second.pid == pid)
          kill(-pid, SIGKILL);
      }).detach();
    } catch (const std::system_error&) {
      kill(-pid, SIGKILL);  // no thread to wait the grace time: no grace
    }
    return 0;
  }

  uint16_t Select(uint32_t sessionId) override {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    auto it = sessions.find(sessionId);
    if (it == sessions.end())
      return ERROR_SMG_SESSION_NOT_FOUND;
    return it->second.selectable ? 0 : ERROR_SMG_SESSION_NOT_FOUND;
  }

 private:
  std::atomic<bool> waiting_{false};  // a start of this round waits for a terminal
};

RealSessionManager realManager;
SessionManager* manager = &realManager;

}  // namespace

void SetSessionManager(SessionManager* m) {
  manager = m ? m : &realManager;
}
void SetSessionOutputs(SessionOutputs o) {
  outputs = o;
}
SessionManager* RealSessionManager() {
  return &realManager;
}

uint16_t DosSetCurrentDir(const std::string& hostPath) {
  if (!hostPath.empty()) {
    struct stat st;
    std::string full =
        hostPath[0] == '/' || currentDir.empty() ? hostPath : currentDir + "/" + hostPath;
    if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return ERROR_PATH_NOT_FOUND;
    currentDir = full;
    return 0;
  }
  currentDir.clear();
  return 0;
}

std::string DosQueryCurrentDir() {
  return currentDir;
}

SessionStart DosStartSession(const STARTDATA& data) {
  return manager->Start(data, currentDir);
}
void DosStartSessions(std::vector<StartJob>& jobs) {
  manager->StartAll(jobs);
}
void DosReadySessions(size_t starts) {
  if (manager == &realManager && outputs == SessionOutputs::kTerminals)
    ReadySessionTerminals(starts);
}
uint64_t DosTerminalsGivenBack() {
  return TerminalsGivenBack();
}
void DosWaitTerminalGivenBack(uint64_t seen, std::chrono::milliseconds most) {
  WaitForTerminalGivenBack(seen, most);
}
uint16_t DosSetSession(uint32_t id, const STATUSDATA& status) {
  return manager->Set(id, status);
}
uint16_t DosStopSession(uint16_t scope, uint32_t id) {
  return manager->Stop(scope, id);
}
uint16_t DosSelectSession(uint32_t id) {
  return manager->Select(id);
}

pid_t DosStartBackground(const std::vector<std::string>& argv,
                         const std::vector<std::string>& variables,
                         std::function<void(uint16_t)> ended,
                         int& error) {
  std::shared_ptr<const Environment> env = SessionEnvironment();
  std::vector<std::string> entries;
  for (const std::string& e : env->entries) {
    std::string name = e.substr(0, e.find('='));
    bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& v) {
      return v.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced)
      entries.push_back(e);
  }
  entries.insert(entries.end(), variables.begin(), variables.end());
  std::vector<char*> envp, args;
  for (auto& e : entries)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  for (auto& w : words)
    args.push_back(w.data());
  args.push_back(nullptr);
  ChildStart child;
  child.program = words.at(0).c_str();
  child.argv = args.data();
  child.envp = envp.data();
  error = 0;
  pid_t pid = StartChild(child, error);
  std::unique_lock<std::mutex> lock(sessionsMutex);
  if (pid <= 0) {
    if (error == 0)
      error = EAGAIN;
    return -1;
  }
  if (error != 0) {
    Forget(pid);
    return -1;
  }
  if (auto done = unclaimed.find(pid); done != unclaimed.end()) {
    // Reaped before it was recorded.
    uint16_t result = done->second;
    unclaimed.erase(done);
    lock.unlock();
    ended(result);
    return pid;
  }
  background[pid] = std::move(ended);
  StartReaper();
  sessionsChanged.notify_all();
  return pid;
}

std::vector<std::string> SplitInputs(const std::string& inputs) {
  std::vector<std::string> words;
  std::string word;
  ForEachInputWord(inputs, word, [&](const std::string& w) { words.push_back(w); });
  return words;
}
