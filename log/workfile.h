// A rewrite of one of Tavrix's own files: the new text goes to a work file beside it, which is
// flushed to the disk and renamed over the file in one step, so the file is always either the
// old one or the new one. Caller holds the process lock.
#pragma once

#include <string>

#include "platform/files.h"

// Opens the work file workName for target's rewrite and answers its path. A work file that
// cannot be made ends the program, with its log line first.
std::string OpenWorkFile(SharedFile& out, const std::string& target, const std::string& workName);

// Flushes the work file, closes it and the file read (in), and renames the work file over
// target. False, the work file removed and target untouched, when a write failed (written
// false) or the flush or the rename fails.
bool ReplaceByWorkFile(SharedFile& in,
                       SharedFile& out,
                       bool written,
                       const std::string& work,
                       const std::string& target);
