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

#include "platform/childstart.h"
#include "platform/paths.h"
#include "platform/sessionterminal.h"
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
std::map<pid_t, uint16_t>& unclaimed = *new std::map<pid_t, uint16_t>;    // reaped, not yet recorded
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
    if (sessions.count(id)) continue;
    lastSessionId = id;
    return id;
  }
  return 0;
}

void Reap() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(sessionsMutex);
      sessionsChanged.wait(lock, [] { return !sessions.empty() || !background.empty(); });
    }
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    uint16_t result = WIFEXITED(status)     ? static_cast<uint16_t>(WEXITSTATUS(status))
                      : WIFSIGNALED(status) ? static_cast<uint16_t>(128 + WTERMSIG(status))
                                            : 0;
    std::unique_lock<std::mutex> lock(sessionsMutex);
    if (failedChildren.erase(pid)) continue;
    if (auto b = background.find(pid); b != background.end()) {
      auto ended = std::move(b->second);
      background.erase(b);
      lock.unlock();
      ended(result);
      continue;
    }
    auto it = sessions.begin();
    while (it != sessions.end() && it->second.pid != pid) ++it;
    if (it == sessions.end()) {
      // Ended before its start was recorded (starts run side by side): kept for the record.
      unclaimed[pid] = result;
      continue;
    }
    // Reported before the id is free again, so no later session can be mistaken for it.
    PostTermination(TermElement{static_cast<uint16_t>(it->first), result});
    sessions.erase(it);
  }
}

// Caller holds sessionsMutex.
void StartReaper() {
  if (reaperStarted) return;
  try {
    std::thread(Reap).detach();
    reaperStarted = true;
  } catch (const std::system_error&) {
    // Tried again at the next start; the ends wait in the kernel meanwhile.
  }
}

// A child that could not run its program: its start failed, its end is no session's.
void Forget(pid_t pid) {
  if (!unclaimed.erase(pid)) failedChildren.insert(pid);
}

// Records a started session under the id reserved for it; false when it has already ended.
void Record(uint32_t id, pid_t pid) {
  auto ended = unclaimed.find(pid);
  if (ended == unclaimed.end()) {
    sessions[id].pid = pid;
    return;
  }
  PostTermination(TermElement{static_cast<uint16_t>(id), ended->second});
  unclaimed.erase(ended);
  sessions.erase(id);
}

uint16_t ResultOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return 5;  // access denied
    case ENOEXEC: return 193;  // bad program format
    case EAGAIN:
    case ENOMEM: return ERROR_SMG_NO_SESSIONS;
    default: return 31;  // general failure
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
  if (same && n == made->from.size()) return made;
  auto env = std::make_shared<Environment>();
  for (char** e = environ; *e; ++e) {
    env->from.push_back(*e);
    if (strncmp(*e, "TERM=", 5) != 0 && strncmp(*e, "COLUMNS=", 8) != 0 &&
        strncmp(*e, "LINES=", 6) != 0)
      env->entries.emplace_back(*e);
  }
  env->entries.push_back(std::string("TERM=") + kSessionTerm);
  for (auto& e : env->entries) env->pointers.push_back(e.data());
  env->pointers.push_back(nullptr);
  made = env;
  return made;
}

// A session's directory as a path from the root; here is Tavrix's own.
std::string AbsoluteDir(const std::string& here, const std::string& dir) {
  if (dir.empty()) return here;
  return dir[0] == '/' ? dir : here + "/" + dir;
}

std::string CurrentDir() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? cwd : ".";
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
    // process table make the starts wait for each other.
    static const int wanted =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 0, kMaxWorkers);
    while (workers_ < wanted) {
      try {
        std::thread([this, start] { Work(start); }).detach();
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
  static constexpr int kMaxWorkers = 7;  // besides the caller

  template <typename StartOne>
  void Take(StartOne& start) {
    for (size_t i; (i = next_.fetch_add(1)) < jobs_->size();) {
      StartJob& job = (*jobs_)[i];
      job.result = start(job);
    }
  }

  template <typename StartOne>
  [[noreturn]] void Work(StartOne start) {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return round_ != seen; });
        seen = round_;
      }
      Take(start);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_all();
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

class RealSessionManager : public SessionManager {
 public:
  void StartAll(std::vector<StartJob>& jobs) override {
    if (jobs.size() < kStartsSideBySide) {
      SessionManager::StartAll(jobs);
      return;
    }
    // Never destroyed: its threads wait on it until the process ends.
    static StartPool& pool = *new StartPool;
    pool.Run(jobs, [this](StartJob& job) { return Start(job.data, job.directory); });
  }

  SessionStart Start(const STARTDATA& data, const std::string& directory) override {
    std::vector<std::string> args;
    std::shared_ptr<const Environment> env = SessionEnvironment();
    std::vector<char*> envp = env->pointers;
    std::string path;  // the command processor's, with the session's directory in front
    std::string program;
    std::string here = CurrentDir();
    if (data.viaCommandProcessor) {
      program = data.PgmName.find('/') != std::string::npos ? data.PgmName
                                                            : SearchPathFrom(directory, data.PgmName);
      std::string text = data.PgmInputs;
      size_t start = text.find_first_not_of(' ');
      text = start == std::string::npos ? std::string() : text.substr(start);
      if (text.rfind("/c ", 0) == 0 || text == "/c") text = text.size() > 3 ? text.substr(3) : "";
      args = {data.PgmName, "-c", text};
      std::string dir = AbsoluteDir(here, directory);
      auto end = envp.end() - 1;  // before the closing null
      auto old =
          std::find_if(envp.begin(), end, [](const char* e) { return strncmp(e, "PATH=", 5) == 0; });
      path = "PATH=" + dir + (old != end ? std::string(":") + (*old + 5) : std::string());
      if (old != end) {
        *old = path.data();
      } else {
        envp.insert(end, path.data());
      }
    } else {
      program = SearchPathFrom(directory, ToHostPath(data.PgmName));
      args.push_back(data.PgmName);
      for (auto& a : SplitInputs(data.PgmInputs)) args.push_back(a);
    }
    if (program.empty()) return SessionStart{ERROR_FILE_NOT_FOUND, 0, 0};
    // Found from here; the child changes its directory before it starts the program.
    if (program[0] != '/') program = here + "/" + program;

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    SessionTerminal terminal;
    bool wanted = outputs != SessionOutputs::kNone;
    // A run without its terminal would lose what it prints: no start at all.
    if (wanted && !OpenSessionTerminal(terminal, outputs == SessionOutputs::kTerminals))
      return SessionStart{ERROR_SMG_NO_SESSIONS, 0, 0};
    ChildStart child;
    child.program = program.c_str();
    child.argv = argv.data();
    child.envp = envp.data();
    if (terminal.IsTerminal()) child.terminal = terminal.slavePath.c_str();
    child.output = terminal.pipeWrite;
    if (!directory.empty()) child.directory = directory.c_str();

    SessionStart result;
    uint32_t id;
    {
      std::lock_guard<std::mutex> lock(sessionsMutex);
      id = FreeSessionId();
      if (id != 0) sessions[id] = Session{0};  // reserved: the kernel's part runs unlocked
    }
    if (id == 0) {
      result.rc = ERROR_SMG_NO_SESSIONS;
    } else {
      int err = 0;
      pid_t pid = StartChild(child, err);
      std::lock_guard<std::mutex> lock(sessionsMutex);
      if (err != 0) {
        if (pid > 0) Forget(pid);
        sessions.erase(id);
        result.rc = ResultOf(err);
      } else {
        Record(id, pid);
        result = SessionStart{0, id, static_cast<uint32_t>(pid)};
        result.output = terminal.master;
        result.hold = terminal.hold;
        result.outputIsTerminal = terminal.IsTerminal();
        result.noTerminalLeft =
            wanted && !terminal.IsTerminal() && outputs == SessionOutputs::kTerminals;
        terminal.master = -1;
        terminal.hold = -1;
        StartReaper();
        sessionsChanged.notify_all();
      }
    }
    CloseSessionTerminal(terminal);
    return result;
  }

  uint16_t Set(uint32_t sessionId, const STATUSDATA& status) override {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return ERROR_SMG_SESSION_NOT_FOUND;
    if (status.SelectInd == SET_SESSION_NON_SELECTABLE) it->second.selectable = false;
    return 0;
  }

  uint16_t Stop(uint16_t, uint32_t sessionId) override {
    pid_t pid;
    {
      std::lock_guard<std::mutex> lock(sessionsMutex);
      auto it = sessions.find(sessionId);
      // A reserved id (pid 0) is no session yet: kill(0) would reach Tavrix's own group.
      if (it == sessions.end() || it->second.pid <= 0) return ERROR_SMG_SESSION_NOT_FOUND;
      pid = it->second.pid;
    }
    if (kill(-pid, SIGTERM) != 0 && kill(pid, SIGTERM) != 0) return ERROR_SMG_SESSION_NOT_FOUND;
    try {
      std::thread([sessionId, pid] {
        std::this_thread::sleep_for(kStopGrace);
        std::lock_guard<std::mutex> lock(sessionsMutex);
        auto it = sessions.find(sessionId);
        if (it != sessions.end() && it->second.pid == pid) kill(-pid, SIGKILL);
      }).detach();
    } catch (const std::system_error&) {
      kill(-pid, SIGKILL);  // no thread to wait the grace time: no grace
    }
    return 0;
  }

  uint16_t Select(uint32_t sessionId) override {
    std::lock_guard<std::mutex> lock(sessionsMutex);
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return ERROR_SMG_SESSION_NOT_FOUND;
    return it->second.selectable ? 0 : ERROR_SMG_SESSION_NOT_FOUND;
  }
};

RealSessionManager realManager;
SessionManager* manager = &realManager;

}  // namespace

void SetSessionManager(SessionManager* m) { manager = m ? m : &realManager; }
void SetSessionOutputs(SessionOutputs o) { outputs = o; }
SessionManager* RealSessionManager() { return &realManager; }

uint16_t DosSetCurrentDir(const std::string& hostPath) {
  if (!hostPath.empty()) {
    struct stat st;
    std::string full = hostPath[0] == '/' || currentDir.empty() ? hostPath : currentDir + "/" + hostPath;
    if (stat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    currentDir = full;
    return 0;
  }
  currentDir.clear();
  return 0;
}

std::string DosQueryCurrentDir() { return currentDir; }

SessionStart DosStartSession(const STARTDATA& data) { return manager->Start(data, currentDir); }
void DosStartSessions(std::vector<StartJob>& jobs) { manager->StartAll(jobs); }
uint16_t DosSetSession(uint32_t id, const STATUSDATA& status) { return manager->Set(id, status); }
uint16_t DosStopSession(uint16_t scope, uint32_t id) { return manager->Stop(scope, id); }
uint16_t DosSelectSession(uint32_t id) { return manager->Select(id); }

pid_t DosStartBackground(const std::vector<std::string>& argv,
                         const std::vector<std::string>& variables,
                         std::function<void(uint16_t)> ended, int& error) {
  std::shared_ptr<const Environment> env = SessionEnvironment();
  std::vector<std::string> entries;
  for (const std::string& e : env->entries) {
    std::string name = e.substr(0, e.find('='));
    bool replaced = std::any_of(variables.begin(), variables.end(), [&](const std::string& v) {
      return v.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) entries.push_back(e);
  }
  entries.insert(entries.end(), variables.begin(), variables.end());
  std::vector<char*> envp, args;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = argv;
  for (auto& w : words) args.push_back(w.data());
  args.push_back(nullptr);
  ChildStart child;
  child.program = words.at(0).c_str();
  child.argv = args.data();
  child.envp = envp.data();
  error = 0;
  pid_t pid = StartChild(child, error);
  std::unique_lock<std::mutex> lock(sessionsMutex);
  if (pid <= 0) {
    if (error == 0) error = EAGAIN;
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
  bool inWord = false, quoted = false;
  for (char c : inputs) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}
