/*
 * Splits a reply in one pass that also visits its end, so an empty reply gives one empty field.
 */
#include "tools/fields.h"

std::vector<std::string> ReplyFields(const std::string& reply) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t i = 0; i <= reply.size(); ++i)
    if (i == reply.size() || reply[i] == '\xFA') {
      fields.push_back(reply.substr(start, i - start));
      start = i + 1;
    }
  return fields;
}
