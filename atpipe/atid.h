// The id of an AT entry: eight hexadecimal digits derived from its AT line as the AT file
// holds it (trailing blanks removed). The file keeps no id of its own, so every file, old ones
// included, reads as before, and an entry has the same id across reloads and restarts. Equal
// lines share their id, as the AT file removes them together.
#pragma once

#include <string>

std::string AtEntryId(const std::string& lineText);
