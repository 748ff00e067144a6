// Turns the bytes a terminal sends into keys: a character code, or 0 and the key's scan code.
// Fed one byte at a time; a sequence that may still grow waits until more bytes come or the
// caller reports the escape timeout, which tells a lone Esc from the start of a sequence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Key {
  uint8_t ch = 0;    // character code; 0 for an extended key
  uint8_t scan = 0;  // scan code of an extended key
  bool operator==(const Key&) const = default;
};

constexpr Key PlainKey(uint8_t ch) { return Key{ch, 0}; }
constexpr Key ExtendedKey(uint8_t scan) { return Key{0, scan}; }

class KeyDecoder {
 public:
  void Feed(unsigned char byte, std::vector<Key>& out);
  bool Pending() const { return !buffer_.empty(); }
  void Timeout(std::vector<Key>& out);

 private:
  void Resolve(std::vector<Key>& out);
  std::string buffer_;
};

// Decodes a whole byte string, timing out whatever is left at the end (tests, fuzzing).
std::vector<Key> DecodeKeys(const std::string& bytes);
