// Files written whole and flushed to the disk, and the folders that hold them, for callers that
// must tell why a write failed: every result is 0 or the errno of the step that failed.
#pragma once

#include <string>
#include <vector>

// Makes the folder (0755 less the umask); one that is already there is fine.
int MakeFolder(const std::string& path);
// Creates or empties the file, writes all of data and flushes it to the disk. On failure the
// file is removed.
int WriteWholeFile(const std::string& path, const std::string& data);
// Renames source to target unless target exists (EEXIST), in one step.
int RenameNoReplace(const std::string& source, const std::string& target);
// The names in the folder (without "." and ".."), in no order; empty when it cannot be read.
std::vector<std::string> FolderNames(const std::string& path);
