#include "platform/module.h"

#include <dlfcn.h>

uint16_t DosLoadModule(std::string& failName, const std::string& moduleName, HMODULE& module) {
  module = dlopen(("lib" + moduleName + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module) return 0;
  const char* why = dlerror();
  failName = why ? why : moduleName;
  return ERROR_MOD_NOT_FOUND;
}

uint16_t DosQueryProcAddr(HMODULE module, const std::string& procName, void*& address) {
  dlerror();
  address = dlsym(module, procName.c_str());
  return address ? 0 : ERROR_PROC_NOT_FOUND;
}

uint16_t DosFreeModule(HMODULE module) { return dlclose(module) == 0 ? 0 : 6; }
