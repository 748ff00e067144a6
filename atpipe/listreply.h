// The LIST request's reply: what every entry is doing and when it runs next, as the server sees
// it, so that a client computes nothing but the time left. Formats in atpipe/protocol.h.
#pragma once

#include <string>
#include <vector>

// Appends the records for both lists and the end record (inside the process lock).
void ListReply(std::vector<std::string>& replies);
