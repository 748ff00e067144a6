#include "platform/childstart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer takes every clone for a fork and would reset its books in the very memory
// that this child shares with Tavrix; glibc's own name for the call is left alone.
extern "C" int __clone(int (*fn)(void*), void* stack, int flags, void* arg, ...);
#define CLONE __clone
#else
#define CLONE clone
#endif

namespace {

// Enough for the system calls below; the parent waits while the child runs on it.
constexpr size_t kChildStack = 16 * 1024;

struct Shared {
  const ChildStart* start;
  bool sharesDescriptors;  // the child starts on Tavrix's own descriptor table
  int error = 0;           // written by the child when the program cannot run
};

// The child shares the parent's memory and its thread's state: only plain system calls here,
// no library call that could take a lock or be intercepted, nothing that returns, and no
// sanitizer's bookkeeping, which would be left half done in the parent's name.
#define CHILD_CODE __attribute__((no_sanitize("address", "thread", "undefined")))
#define CHILD_STEP CHILD_CODE inline __attribute__((always_inline))

CHILD_STEP long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
  return syscall(number, a, b, c, d);
}

// Signals whose handling Tavrix changes for itself; the program gets the default.
constexpr int kDefaultSignals[] = {SIGPIPE, SIGXFSZ, SIGSEGV, SIGBUS,  SIGTERM,
                                   SIGHUP,  SIGINT,  SIGQUIT, SIGCHLD, SIGWINCH};

struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  unsigned long mask;
};

[[noreturn]] CHILD_STEP void Fail(Shared& shared) {
  shared.error = errno ? errno : ECHILD;
  Call(SYS_exit, 127);
  __builtin_unreachable();
}

CHILD_STEP int OpenOn(const char* path, int flags, int fd) {
  long opened = Call(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), flags);
  if (opened < 0)
    return -1;
  if (opened != fd && (Call(SYS_dup2, opened, fd) < 0 || Call(SYS_close, opened) < 0))
    return -1;
  return fd;
}

CHILD_CODE int Child(void* arg) {
  Shared& shared = *static_cast<Shared*>(arg);
  const ChildStart& s = *shared.start;
  KernelSigaction dfl{};  // SIG_DFL
  for (int sig : kDefaultSignals)
    Call(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, sizeof dfl.mask);
  // Before anything opens or closes: a table of its own with Tavrix's 0, 1 and 2 alone. The
  // running sessions' terminals are neither copied into it nor closed one by one.
  if (shared.sharesDescriptors && Call(SYS_close_range, 3, ~0U, CLOSE_RANGE_UNSHARE) < 0)
    Fail(shared);
  if (Call(SYS_setsid) < 0)
    Fail(shared);
  if (s.terminal) {
    // Opened after setsid, without O_NOCTTY: it becomes the controlling terminal.
    if (OpenOn(s.terminal, O_RDWR, 0) < 0 || Call(SYS_dup2, 0, 1) < 0 || Call(SYS_dup2, 0, 2) < 0)
      Fail(shared);
  } else {
    // The output side first: it may itself sit on 0, 1 or 2.
    if (s.output >= 0) {
      if ((s.output != 1 && Call(SYS_dup2, s.output, 1) < 0) ||
          (s.output != 2 && Call(SYS_dup2, s.output, 2) < 0))
        Fail(shared);
    } else if (OpenOn("/dev/null", O_WRONLY, 1) < 0 || Call(SYS_dup2, 1, 2) < 0) {
      Fail(shared);
    }
    if (OpenOn("/dev/null", O_RDONLY, 0) < 0)
      Fail(shared);
  }
  // Whatever Tavrix inherited or opened, the program gets only its three streams.
  if (Call(SYS_close_range, 3, ~0U, 0) < 0)
    Fail(shared);
  if (s.directory && Call(SYS_chdir, reinterpret_cast<long>(s.directory)) < 0)
    Fail(shared);
  unsigned long none = 0;
  if (Call(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, sizeof none) < 0)
    Fail(shared);
  Call(SYS_execve, reinterpret_cast<long>(s.program), reinterpret_cast<long>(s.argv),
       reinterpret_cast<long>(s.envp));
  Fail(shared);
}

}  // namespace

pid_t StartChild(const ChildStart& start, int& error) {
  // The output side of a pipe is one of Tavrix's descriptors: that child needs a copy of them.
  Shared shared{&start, start.output < 0};
  // No signal may reach a handler on the shared memory before the child has reset them.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  alignas(16) char stack[kChildStack];
  // Returns once the child runs the program or has ended.
  int flags = CLONE_VM | CLONE_VFORK | SIGCHLD | (shared.sharesDescriptors ? CLONE_FILES : 0);
  pid_t pid = CLONE(Child, stack + sizeof stack, flags, &shared);
  int cloneError = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  error = pid < 0 ? cloneError : shared.error;
  return pid;
}

bool ProcessExists(int pid) {
  if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM))
    return false;
  // One that has ended but waits for a reaper is gone for its watchers.
  char path[40], stat[256];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return true;
  ssize_t n = read(fd, stat, sizeof stat - 1);
  close(fd);
  if (n <= 0)
    return true;
  stat[n] = '\0';
  const char* state = strrchr(stat, ')');
  return !(state && state[1] == ' ' && state[2] == 'Z');
}

int WatchProcessEnd(pid_t pid) {
#ifdef SYS_pidfd_open
  if (pid > 0)
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  return -1;
}
