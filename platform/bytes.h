// A text read byte by byte: `for (unsigned char c : Bytes(text))` gives each char as the byte,
// 0 to 255, that it holds, for tests of ranges and for the <cctype> functions.
#pragma once

#include <span>
#include <string_view>

inline std::span<const unsigned char> Bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.length()};
}
