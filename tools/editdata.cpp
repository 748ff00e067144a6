#include "tools/editdata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "queue/datfile.h"
#include "tools/datcheck.h"

namespace {

std::string Editor() {
  for (const char* name : {"VISUAL", "EDITOR"})
    if (const char* value = getenv(name); value && *value)
      return value;
  return "vi";
}

// The editor on path, through the shell as other tools start it so that it may carry its own
// words ("emacs -nw"); the path is passed as an argument, never as command text.
bool RunEditor(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string command = Editor() + " \"$1\"";
    execl("/bin/sh", "sh", "-c", command.c_str(), "sh", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// "e" edits again; anything else, or the end of the input, keeps the old file.
bool AskEditAgain(const std::string& name) {
  printf("(e)dit again, or (k)eep the old %s? ", name.c_str());
  fflush(stdout);
  char answer[64];
  if (!fgets(answer, sizeof answer, stdin))
    return false;
  return answer[0] == 'e' || answer[0] == 'E';
}

}  // namespace

int EditCommand(const std::vector<std::string>& args) {
  if (args.size() > 2) {
    fprintf(stderr, "tvxctl: edit takes one FILE\n");
    return 1;
  }
  std::string name = args.size() == 2 ? args[1] : kDataFile;
  std::string before;
  struct stat original;
  if (!ReadWholeFile(name, before) || stat(name.c_str(), &original) != 0) {
    fprintf(stderr, "tvxctl: edit: %s cannot be read: %s\n", name.c_str(), strerror(errno));
    return 1;
  }
  size_t slash = name.rfind('/');
  std::string copy =
      (slash == std::string::npos ? "" : name.substr(0, slash + 1)) + ".tvxctl-edit-XXXXXX";
  int fd = mkstemp(copy.data());
  if (fd < 0 || !WriteAll(fd, before) || fchmod(fd, original.st_mode & 07777) != 0) {
    fprintf(stderr, "tvxctl: edit: no copy of %s can be made beside it: %s\n", name.c_str(),
            strerror(errno));
    if (fd >= 0) {
      close(fd);
      unlink(copy.c_str());
    }
    return 1;
  }
  close(fd);
  auto keepOld = [&](const char* why) {
    unlink(copy.c_str());
    fprintf(stderr, "tvxctl: edit: %s; %s is unchanged\n", why, name.c_str());
    return 1;
  };
  std::string edited;
  for (;;) {
    if (!RunEditor(copy))
      return keepOld("the editor failed");
    if (!ReadWholeFile(copy, edited))
      return keepOld("the edited copy cannot be read");
    if (edited == before) {
      unlink(copy.c_str());
      printf("no change: %s is as it was\n", name.c_str());
      return 0;
    }
    CheckedFile checked = CheckDataText(edited);
    std::string report = CheckReport(name, checked);
    if (checked.Acceptable()) {
      fputs(report.c_str(), stdout);
      break;
    }
    fputs(report.c_str(), stdout);
    if (!AskEditAgain(name))
      return keepOld("a line is refused");
  }
  std::string now;
  if (!ReadWholeFile(name, now) || now != before) {
    fprintf(stderr,
            "tvxctl: edit: %s was changed by someone else meanwhile and is left as it is; your "
            "copy is kept in %s\n",
            name.c_str(), copy.c_str());
    return 1;
  }
  fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0)
    close(fd);
  if (!synced || rename(copy.c_str(), name.c_str()) != 0) {
    fprintf(stderr, "tvxctl: edit: %s cannot be put in place (%s); your copy is kept in %s\n",
            name.c_str(), strerror(errno), copy.c_str());
    return 1;
  }
  printf("%s is in place; Tavrix reads it at its next minute\n", name.c_str());
  return 0;
}
