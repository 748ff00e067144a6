#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The folder of the running program.
std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0)
    return {};
  return FolderOf(std::string(path, static_cast<size_t>(n)));
}

// The folder of this library: installed, the private libraries live there together, away
// from the programs.
std::string PlatformFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DosLoadModule), &info) == 0 || !info.dli_fname)
    return {};
  char path[PATH_MAX];
  if (!realpath(info.dli_fname, path))
    return {};
  return FolderOf(path);
}

}  // namespace

// Candidates go to dlopen by full path: a sanitizer's or faketime's interposed dlopen would
// otherwise search with the run path of the wrong object.
uint16_t DosLoadModule(std::string& failName, const std::string& moduleName, HMODULE& module) {
  std::string file = "lib" + moduleName + ".so";
  module = nullptr;
  for (const std::string& folder : {ProgramFolder(), PlatformFolder()}) {
    std::string candidate = folder + "/" + file;
    if (folder.empty() || access(candidate.c_str(), F_OK) != 0)
      continue;
    module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module)
      return 0;
  }
  module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);  // the system's path
  if (module)
    return 0;
  const char* why = dlerror();
  failName = why ? why : file;
  return ERROR_MOD_NOT_FOUND;
}

uint16_t DosQueryProcAddr(HMODULE module, const std::string& procName, void*& address) {
  dlerror();
  address = dlsym(module, procName.c_str());
  return address ? 0 : ERROR_PROC_NOT_FOUND;
}

uint16_t DosFreeModule(HMODULE module) {
  return dlclose(module) == 0 ? 0 : 6;
}
