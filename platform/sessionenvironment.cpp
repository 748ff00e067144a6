/*
 * Keeps one shared copy of the environment and hands it out until environ's list of entries
 * differs from the one it was made from.
 */
#include "platform/sessionenvironment.h"

#include <cstring>

#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/sessionterminal.h"

extern char** environ;

namespace {

Mutex environmentMutex TVX_ACQUIRED_AFTER(processLock);
// Never destroyed: a start on another thread may hold it while the process ends.
std::shared_ptr<const SessionEnvironment>& made TVX_GUARDED_BY(environmentMutex) =
    *new std::shared_ptr<const SessionEnvironment>;

// The "=" is part of the match, so TERMINFO, for one, stays.
bool Kept(const char* entry) {
  return strncmp(entry, "TERM=", 5) != 0 && strncmp(entry, "COLUMNS=", 8) != 0 &&
         strncmp(entry, "LINES=", 6) != 0;
}

}  // namespace

std::shared_ptr<const SessionEnvironment> CurrentSessionEnvironment() {
  MutexLock lock(environmentMutex);
  size_t n = 0;
  bool same = made != nullptr;
  for (char** e = environ; *e && same; ++e, ++n)
    same = n < made->from.size() && made->from[n] == *e;
  // The loop alone would accept a shortened environ: with 5 entries remembered and 4 left, n ends
  // at 4.
  if (same && n == made->from.size())
    return made;
  auto env = std::make_shared<SessionEnvironment>();
  for (char** e = environ; *e; ++e) {
    env->from.push_back(*e);
    if (Kept(*e))
      env->entries.emplace_back(*e);
  }
  env->entries.push_back(std::string("TERM=") + kSessionTerm);
  // Only once entries is complete: its growth would move the strings and leave earlier pointers
  // dangling.
  for (auto& e : env->entries)
    env->pointers.push_back(e.data());
  env->pointers.push_back(nullptr);
  made = env;
  return made;
}
