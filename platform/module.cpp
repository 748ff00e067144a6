#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

// The folder of the running program; where it is known, the module is looked for there and
// in ../lib beside it by full path, so that no interposed dlopen changes where it is found.
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

}  // namespace

uint16_t DosLoadModule(std::string& failName, const std::string& moduleName, HMODULE& module) {
  std::string file = "lib" + moduleName + ".so";
  std::string folder = ProgramFolder();
  module = nullptr;
  for (const std::string& candidate : {folder + "/" + file, folder + "/../lib/" + file}) {
    if (folder.empty() || access(candidate.c_str(), F_OK) != 0) continue;
    module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module) return 0;
  }
  if (!module) module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);  // the system's path
  if (module) return 0;
  const char* why = dlerror();
  failName = why ? why : file;
  return ERROR_MOD_NOT_FOUND;
}

uint16_t DosQueryProcAddr(HMODULE module, const std::string& procName, void*& address) {
  dlerror();
  address = dlsym(module, procName.c_str());
  return address ? 0 : ERROR_PROC_NOT_FOUND;
}

uint16_t DosFreeModule(HMODULE module) { return dlclose(module) == 0 ? 0 : 6; }
