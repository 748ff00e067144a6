// Tavrix's own environment as its sessions and background programs get it: TERM names the
// emulator behind the session terminal; COLUMNS and LINES of Tavrix's own terminal are left
// out. Made once, and again only when the environment has changed; a start holds the one it
// uses, so a change meanwhile frees nothing under it. Any thread; its own lock, taken after
// the process lock and held briefly.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct SessionEnvironment {
  std::vector<const char*> from;  // environ's entries it was made from
  std::vector<std::string> entries;
  std::vector<char*> pointers;  // into entries, ending in a null
};

std::shared_ptr<const SessionEnvironment> CurrentSessionEnvironment();
