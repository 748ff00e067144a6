// tvxctl list --at: the ATQ reply (atpipe/atrequests.h) as a table or as JSON, one row per AT
// entry with its id, run date and time, state and program line.
#pragma once

#include <string>
#include <vector>

// The AT line's date word "MM/DD/YYY" (years from 1900) as YYYY-MM-DD; other text unchanged.
std::string IsoDate(const std::string& word);
// "H:MM" as "HH:MM"; any other text as it is.
std::string IsoTime(const std::string& word);

// The reply's records, up to and including its end.
std::string AtQueueTable(const std::vector<std::string>& replies);
std::string AtQueueJson(const std::vector<std::string>& replies);
