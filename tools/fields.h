// The fields of a pipe reply: the text between 0xFA separators, empty fields kept, so that a
// field's place tells what it is.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> ReplyFields(const std::string& reply);
