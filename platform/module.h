// Support modules: DosLoadModule("TVXSM") opens libTVXSM.so, found beside the program, beside
// the platform library (the installed tree's private folder), or on the system's library
// path; entries are looked up by name.
#pragma once

#include <cstdint>
#include <string>

using HMODULE = void*;
constexpr uint16_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint16_t ERROR_PROC_NOT_FOUND = 127;

// 0, or ERROR_MOD_NOT_FOUND with the loader's words in failName.
uint16_t DosLoadModule(std::string& failName, const std::string& moduleName, HMODULE& module);
uint16_t DosQueryProcAddr(HMODULE module, const std::string& procName, void*& address);
uint16_t DosFreeModule(HMODULE module);
