/*
 * Finds the runtime folder afresh on each call: the holder is checked first, then the folder is
 * made if missing and checked more strictly. The first fault ends the examination, so either the
 * path or the problem is filled, never both.
 */
#include "platform/runtimedir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Check {
  std::string dir;
  std::string problem;  // "PATH: WHY"
};

Check Examine() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  // Set but empty counts as unset.
  bool fromXdg = xdg && *xdg;
  std::string holder = fromXdg ? std::string(xdg) : "/tmp";
  std::string dir = fromXdg ? holder + "/tavrix" : "/tmp/tavrix-" + std::to_string(getuid());
  struct stat st;
  // The holder may be reached through a link (the variable is the user's own); the folder not.
  if (stat(holder.c_str(), &st) != 0)
    return {{}, holder + (errno == ENOENT ? ": missing" : std::string(": ") + strerror(errno))};
  if (std::string why = FolderFault(st, getuid(), true); !why.empty())
    return {{}, holder + ": " + why};
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return {{}, dir + ": cannot be created (" + strerror(errno) + ")"};
  // A name that already existed also gets here; lstat does not follow a link, so one is refused as
  // not a folder.
  if (lstat(dir.c_str(), &st) != 0)
    return {{}, dir + ": " + strerror(errno)};
  if (std::string why = FolderFault(st, getuid(), false); !why.empty())
    return {{}, dir + ": " + why};
  return {dir, {}};
}

}  // namespace

std::string FolderFault(const struct stat& st, uid_t user, bool holder) {
  if (!S_ISDIR(st.st_mode))
    return "not a folder";
  if (st.st_uid != user && !(holder && st.st_uid == 0))
    return "owned by another user";
  // The bits that must be clear: a holder of mode 1777 passes and 0777 fails, the folder passes at
  // 0700 and fails at 0750.
  mode_t open = holder ? (S_ISVTX & st.st_mode ? 0 : S_IWGRP | S_IWOTH) : 0077;
  if (st.st_mode & open) {
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("open to other users (mode ") + mode + ")";
  }
  return {};
}

std::string RuntimeDir() {
  return Examine().dir;
}

std::string RuntimeDirProblem() {
  return Examine().problem;
}
