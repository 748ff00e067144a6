// What a user does on a terminal, as a program on a terminal would be told of it: a character,
// a named key or a mouse event, each with its modifiers, or the start or end of a paste. The key
// decoder reads these from the console's terminal; a session screen encodes them for the program in
// the modes it set.
#pragma once

#include <cstdint>

enum class TermKey {
  kEnter,
  kTab,
  kBackspace,
  kEscape,
  kUp,
  kDown,
  kLeft,
  kRight,
  kInsert,
  kDelete,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
};
enum TermModifier { kModNone = 0, kModShift = 1, kModAlt = 2, kModCtrl = 4 };

struct TermMouse {
  enum Action : uint8_t { kPress, kRelease, kMove } action = kPress;
  int button = 0;        // 1 left, 2 middle, 3 right, 4 and 5 wheel up and down; 0 none (a move)
  int row = 0, col = 0;  // from 0
  bool operator==(const TermMouse&) const = default;
};

struct TermInput {
  enum Kind : uint8_t { kNone, kChar, kKey, kMouse, kPasteStart, kPasteEnd } kind = kNone;
  uint32_t codepoint = 0;  // kChar: a control character stands for itself
  TermKey key = TermKey::kEnter;
  int modifiers = kModNone;
  TermMouse mouse;
  bool operator==(const TermInput&) const = default;
};

constexpr TermInput CharInput(uint32_t cp, int mods = kModNone) {
  return TermInput{TermInput::kChar, cp, TermKey::kEnter, mods, {}};
}
constexpr TermInput KeyInput(TermKey key, int mods = kModNone) {
  return TermInput{TermInput::kKey, 0, key, mods, {}};
}
constexpr TermInput MouseInput(TermMouse mouse, int mods = kModNone) {
  return TermInput{TermInput::kMouse, 0, TermKey::kEnter, mods, mouse};
}
constexpr TermInput PasteInput(bool start) {
  return TermInput{
      start ? TermInput::kPasteStart : TermInput::kPasteEnd, 0, TermKey::kEnter, kModNone, {}};
}
