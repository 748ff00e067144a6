#include "common/formatted.h"

#include <cstdio>

// Formatted once into a buffer on the stack; only a text longer than that is formatted again.
std::string FormattedList(const char* format, va_list args) {
  char small[256];
  va_list again;
  va_copy(again, args);
  int needed = vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (needed > 0 && static_cast<size_t>(needed) < sizeof small) {
    text.assign(small, static_cast<size_t>(needed));
  } else if (needed > 0) {
    text.resize(static_cast<size_t>(needed));
    vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}

std::string Formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormattedList(format, args);
  va_end(args);
  return text;
}
