// Turns the bytes a terminal sends into keys: a character code, or 0 and the key's scan code.
// Fed one byte at a time; a sequence that may still grow waits until more bytes come or the
// caller reports the escape timeout, which tells a lone Esc from the start of a sequence.
// Each thing the user typed also comes as what a program on a terminal would be told of it
// (termkey.h), modifiers and mouse included, for the views that pass keys on to a program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/termkey.h"

struct Key {
  uint8_t ch = 0;    // character code; 0 for an extended key
  uint8_t scan = 0;  // scan code of an extended key
  bool operator==(const Key&) const = default;
};

constexpr Key PlainKey(uint8_t ch) {
  return Key{ch, 0};
}
constexpr Key ExtendedKey(uint8_t scan) {
  return Key{0, scan};
}

// One thing typed: the console's keys for it (none for what the console has no key for, such
// as Shift-Up or a mouse click; several for the bytes of a UTF-8 character) and the input.
struct KeyEvent {
  std::vector<Key> keys;
  TermInput input;
};

class KeyDecoder {
 public:
  void Feed(unsigned char byte, std::vector<KeyEvent>& out);
  void Feed(unsigned char byte, std::vector<Key>& out);
  bool Pending() const { return !buffer_.empty(); }
  void Timeout(std::vector<KeyEvent>& out);
  void Timeout(std::vector<Key>& out);

 private:
  void Resolve(std::vector<KeyEvent>& out);
  std::string buffer_;
};

// The input that a whole escape or control sequence stands for (kNone when none).
TermInput SequenceInput(std::string_view bytes);

// Decodes a whole byte string, timing out whatever is left at the end (tests, fuzzing).
std::vector<Key> DecodeKeys(const std::string& bytes);
std::vector<KeyEvent> DecodeEvents(const std::string& bytes);
