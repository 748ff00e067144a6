// tvxctl next NUMBER [-n COUNT] [-C DIR]: the next COUNT (10) minutes in which data-file entry
// NUMBER is due, from now, by the clock's own calculation (local time, daylight-saving days
// included), read from the Tavrix.DAT of DIR (here by default) as Tavrix numbers its entries.
#pragma once

#include <string>
#include <vector>

// 0 done; 1 malformed or the file cannot be read; 4 no such entry.
int NextCommand(const std::vector<std::string>& args);
