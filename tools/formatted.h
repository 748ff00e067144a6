// printf's formatting into a string as long as the text needs, for table rows whose fields come
// from a reply or a file and have no bound: a fixed buffer would cut the row.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline std::string Formatted(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int needed = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (needed > 0) {
    text.resize(static_cast<size_t>(needed));
    vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}
