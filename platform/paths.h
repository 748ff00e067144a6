// Drives and paths of the original system on a Linux file system. A program word may separate
// directories with "\" or "/"; "\" becomes "/" where the file system is reached. Drive C: is
// the root and the only drive, and always the current one.
#pragma once

#include <cstdint>
#include <string>

constexpr int kCurrentDrive = 3;  // C:
constexpr uint16_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint16_t ERROR_INVALID_DRIVE = 15;
constexpr uint16_t ERROR_INVALID_EXE_SIGNATURE = 191;

// The parts of a program word, as the original runtime split it.
struct PathParts {
  std::string drive;  // "C:" or empty
  std::string dir;    // directory with its trailing separator, or empty
  std::string name;   // file name without extension
  std::string ext;    // extension with its dot, or empty
};
PathParts SplitPath(const std::string& word);
// What follows the word's last "\" or "/"; the whole word without one.
std::string FileNameOf(const std::string& word);
// A host path from the root: a relative one (empty: none) is taken from the current directory.
std::string AbsolutePath(const std::string& hostPath);

// The word as a Linux path: drive dropped, "\" as "/".
std::string ToHostPath(const std::string& word);

int DosQueryCurrentDisk();
// 0 for drive C:; any other drive cannot be made current.
uint16_t DosSetDefaultDisk(int drive);

// The host path under which a program is found: the name in the current directory, then in
// each directory of PATH. Empty when not found.
std::string SearchPath(const std::string& hostName);
// The same search in the given directory first, then PATH.
std::string SearchPathFrom(const std::string& directory, const std::string& hostName);

// Program type flags: 0x0020 a DOS program, 0x4002 a text-mode program, 0x4003 a program with
// windows of its own (only a schedule line's /PM asks for it; no file reads as one).
constexpr uint32_t FAPPTYP_DOS = 0x0020;
constexpr uint32_t FAPPTYP_WINDOWCOMPAT_32 = 0x4002;
constexpr uint32_t FAPPTYP_WINDOWAPI_32 = 0x4003;
uint16_t DosQueryAppType(const std::string& word, uint32_t& flags);
