// What the system reports of itself.
#pragma once

#include <cstdint>

constexpr int QSV_VERSION_MAJOR = 11;
constexpr int QSV_VERSION_MINOR = 12;

// The running kernel's version in the original's form: major times ten (a kernel 6.1 gives 60
// and 1, which the online line shows as 6.01).
uint32_t DosQuerySysInfo(int index);
