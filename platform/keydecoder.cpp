#include "platform/keydecoder.h"

#include <algorithm>
#include <string_view>

#include "platform/bytes.h"
#include "platform/scancodes.h"
#include "platform/utf8.h"

namespace {

struct Sequence {
  std::string_view bytes;
  Key key;
};

constexpr Key X(uint8_t scan) {
  return ExtendedKey(scan);
}

// xterm in both cursor modes, tmux and screen, the Linux console and rxvt.
constexpr Sequence kSequences[] = {
    {"\x1b[A", X(kUp)},
    {"\x1bOA", X(kUp)},
    {"\x1b[B", X(kDown)},
    {"\x1bOB", X(kDown)},
    {"\x1b[C", X(kRight)},
    {"\x1bOC", X(kRight)},
    {"\x1b[D", X(kLeft)},
    {"\x1bOD", X(kLeft)},
    {"\x1b[H", X(kHome)},
    {"\x1bOH", X(kHome)},
    {"\x1b[1~", X(kHome)},
    {"\x1b[7~", X(kHome)},
    {"\x1b[F", X(kEnd)},
    {"\x1bOF", X(kEnd)},
    {"\x1b[4~", X(kEnd)},
    {"\x1b[8~", X(kEnd)},
    {"\x1b[2~", X(kIns)},
    {"\x1b[3~", X(kDel)},
    {"\x1b[5~", X(kPgUp)},
    {"\x1b[6~", X(kPgDn)},
    {"\x1b[1;5H", X(kCtrlHome)},
    {"\x1b[7^", X(kCtrlHome)},
    {"\x1b[1;5F", X(kCtrlEnd)},
    {"\x1b[8^", X(kCtrlEnd)},
    {"\x1b[1;5D", X(kCtrlLeft)},
    {"\x1bOd", X(kCtrlLeft)},
    {"\x1b[1;5C", X(kCtrlRight)},
    {"\x1bOc", X(kCtrlRight)},
    {"\x1b[1;5A", X(kCtrlUp)},
    {"\x1bOa", X(kCtrlUp)},
    {"\x1b[1;5B", X(kCtrlDown)},
    {"\x1bOb", X(kCtrlDown)},
    {"\x1b[5;5~", X(kCtrlPgUp)},
    {"\x1b[5^", X(kCtrlPgUp)},
    {"\x1b[6;5~", X(kCtrlPgDn)},
    {"\x1b[6^", X(kCtrlPgDn)},
    {"\x1bOP", X(kF1)},
    {"\x1b[11~", X(kF1)},
    {"\x1b[[A", X(kF1)},
    {"\x1bOQ", X(kF2)},
    {"\x1b[12~", X(kF2)},
    {"\x1b[[B", X(kF2)},
    {"\x1bOR", X(kF3)},
    {"\x1b[13~", X(kF3)},
    {"\x1b[[C", X(kF3)},
    {"\x1bOS", X(kF4)},
    {"\x1b[14~", X(kF4)},
    {"\x1b[[D", X(kF4)},
    {"\x1b[15~", X(kF5)},
    {"\x1b[[E", X(kF5)},
    {"\x1b[17~", X(kF6)},
    {"\x1b[18~", X(kF7)},
    {"\x1b[19~", X(kF8)},
    {"\x1b[20~", X(kF9)},
    {"\x1b[21~", X(kF10)},
    {"\x1b[23~", X(kF11)},
    {"\x1b[24~", X(kF12)},
    {"\x1b[Z", X(kShiftTab)},
    {"\x1b[27;5;13~", PlainKey(10)},
    {"\x1b[13;5u", PlainKey(10)},
};

// Scan codes of the letter keys, for Alt and a letter (sent as Esc and the letter).
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

bool IsPrefixOfSequence(std::string_view bytes) {
  for (const auto& s : kSequences)
    if (s.bytes.size() > bytes.size() && s.bytes.substr(0, bytes.size()) == bytes)
      return true;
  return false;
}

const Sequence* Exact(std::string_view bytes) {
  for (const auto& s : kSequences)
    if (s.bytes == bytes)
      return &s;
  return nullptr;
}

// A control sequence that the table does not know ends in a byte from @ to ~.
bool UnknownSequenceComplete(std::string_view bytes) {
  if (bytes.size() < 3 || (bytes[1] != '[' && bytes[1] != 'O'))
    return false;
  unsigned char last = static_cast<unsigned char>(bytes.back());
  return last >= 0x40 && last <= 0x7E && !(bytes[1] == '[' && bytes.size() == 3 && last == '[');
}

Key PlainByte(unsigned char byte) {
  if (byte == 0x7F)
    return PlainKey(8);
  return PlainKey(byte);
}

// A byte typed alone, as a program gets it: the keys that have names, else the character.
TermInput ByteInput(unsigned char byte, int mods = kModNone) {
  switch (byte) {
    case '\r':
      return KeyInput(TermKey::kEnter, mods);
    case '\t':
      return KeyInput(TermKey::kTab, mods);
    case 0x7F:
      return KeyInput(TermKey::kBackspace, mods);
    case 0x1B:
      return KeyInput(TermKey::kEscape, mods);
    default:
      return CharInput(byte, mods);
  }
}

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF)
    return 2;
  if (lead >= 0xE0 && lead <= 0xEF)
    return 3;
  if (lead >= 0xF0 && lead <= 0xF4)
    return 4;
  return 0;
}

// The character, or none for an overlong form or a surrogate.
TermInput Utf8Input(const std::string& bytes) {
  char32_t cp = 0;
  return DecodeUtf8(bytes, 0, cp) == bytes.size() ? CharInput(cp) : TermInput{};
}

void Emit(std::vector<KeyEvent>& out, std::vector<Key> keys, TermInput input) {
  out.push_back(KeyEvent{std::move(keys), input});
}

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4, Meta 8 (taken as Alt).
int ModifiersOf(long param) {
  if (param < 2)
    return kModNone;
  long bits = param - 1;
  int mods = static_cast<int>(bits & 7);
  if (bits & 8)
    mods |= kModAlt;
  return mods;
}

// The keys of CSI n ~ (and rxvt's CSI n ^ and CSI n @).
bool TildeKey(long n, TermKey& key) {
  switch (n) {
    case 1:
    case 7:
      key = TermKey::kHome;
      return true;
    case 2:
      key = TermKey::kInsert;
      return true;
    case 3:
      key = TermKey::kDelete;
      return true;
    case 4:
    case 8:
      key = TermKey::kEnd;
      return true;
    case 5:
      key = TermKey::kPageUp;
      return true;
    case 6:
      key = TermKey::kPageDown;
      return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      key = static_cast<TermKey>(static_cast<int>(TermKey::kF1) + n - 11);
      return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      key = static_cast<TermKey>(static_cast<int>(TermKey::kF6) + n - 17);
      return true;
    case 23:
      key = TermKey::kF11;
      return true;
    case 24:
      key = TermKey::kF12;
      return true;
    default:
      return false;
  }
}

// The keys of CSI 1;m X and SS3 X.
bool LetterKey(char final, TermKey& key) {
  switch (final) {
    case 'A':
      key = TermKey::kUp;
      return true;
    case 'B':
      key = TermKey::kDown;
      return true;
    case 'C':
      key = TermKey::kRight;
      return true;
    case 'D':
      key = TermKey::kLeft;
      return true;
    case 'H':
      key = TermKey::kHome;
      return true;
    case 'F':
      key = TermKey::kEnd;
      return true;
    case 'P':
      key = TermKey::kF1;
      return true;
    case 'Q':
      key = TermKey::kF2;
      return true;
    case 'R':
      key = TermKey::kF3;
      return true;
    case 'S':
      key = TermKey::kF4;
      return true;
    default:
      return false;
  }
}

// rxvt's arrows with Shift (CSI a to d) and Ctrl (SS3 a to d).
constexpr TermKey kRxvtArrows[4] = {TermKey::kUp, TermKey::kDown, TermKey::kRight, TermKey::kLeft};

// A character code of modifyOtherKeys or CSI u: the keys with names as those keys.
TermInput CodeInput(long code, int mods) {
  if (code == 8 || code == 127)
    return KeyInput(TermKey::kBackspace, mods);
  if (code < 0 || code > 0x10FFFF)
    return TermInput{};
  if (code < 0x80)
    return ByteInput(static_cast<unsigned char>(code), mods);
  return CharInput(static_cast<uint32_t>(code), mods);
}

// SGR mouse report: CSI < b ; x ; y M (press, move) or m (release).
TermInput MouseReport(const std::vector<long>& p, char final) {
  if (p.size() != 3 || p[1] < 1 || p[2] < 1)
    return TermInput{};
  long b = p[0];
  TermMouse m;
  m.row = static_cast<int>(p[2] - 1);
  m.col = static_cast<int>(p[1] - 1);
  int low = static_cast<int>(b & 3);
  if (b & 64) {
    m.button = 4 + low;
  } else {
    m.button = low == 3 ? 0 : low + 1;
  }
  if (b & 32)
    m.action = TermMouse::kMove;
  else
    m.action = final == 'm' ? TermMouse::kRelease : TermMouse::kPress;
  int mods = 0;
  if (b & 4)
    mods |= kModShift;
  if (b & 8)
    mods |= kModAlt;
  if (b & 16)
    mods |= kModCtrl;
  return MouseInput(m, mods);
}

}  // namespace

TermInput SequenceInput(std::string_view bytes) {
  if (bytes.empty() || bytes[0] != '\x1b')
    return TermInput{};
  if (bytes.size() == 1)
    return KeyInput(TermKey::kEscape);
  if (bytes.size() < 3 || (bytes[1] != '[' && bytes[1] != 'O'))
    return TermInput{};
  bool csi = bytes[1] == '[';
  char final = bytes.back();
  std::string_view body = bytes.substr(2, bytes.size() - 3);
  if (csi && bytes.size() == 4 && bytes[2] == '[' && final >= 'A' && final <= 'E')
    return KeyInput(static_cast<TermKey>(static_cast<int>(TermKey::kF1) + final - 'A'));  // Linux
  bool sgrMouse = csi && !body.empty() && body[0] == '<';
  if (sgrMouse)
    body.remove_prefix(1);
  std::vector<long> params;
  long value = 0;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = std::min(value * 10 + (c - '0'), 0x7FFFFFFL);
      any = true;
    } else if (c == ';') {
      params.push_back(any ? value : -1);
      value = 0;
      any = false;
    } else {
      return TermInput{};  // private or intermediate bytes: no key of a terminal
    }
  }
  if (any || !params.empty())
    params.push_back(any ? value : -1);
  if (sgrMouse)
    return final == 'M' || final == 'm' ? MouseReport(params, final) : TermInput{};
  long first = params.empty() ? -1 : params[0];
  int mods = params.size() >= 2 ? ModifiersOf(params[1]) : kModNone;
  TermKey key;
  if (!csi) {  // SS3, the modifier as its last parameter in the older forms
    mods = params.empty() ? kModNone : ModifiersOf(params.back());
    if (LetterKey(final, key))
      return KeyInput(key, mods);
    if (final >= 'a' && final <= 'd')
      return KeyInput(kRxvtArrows[final - 'a'], kModCtrl);
    return TermInput{};
  }
  switch (final) {
    case '~':
      if (first == 27 && params.size() == 3)
        return CodeInput(params[2], ModifiersOf(params[1]));
      if ((first == 200 || first == 201) && params.size() == 1)
        return PasteInput(first == 200);
      if (TildeKey(first, key))
        return KeyInput(key, mods);
      return TermInput{};
    case '^':
    case '@':  // rxvt: Ctrl, and Ctrl with Shift
      if (TildeKey(first, key))
        return KeyInput(key, final == '^' ? kModCtrl : kModCtrl | kModShift);
      return TermInput{};
    case 'u':
      return first >= 0 ? CodeInput(first, params.size() >= 2 ? ModifiersOf(params[1]) : kModNone)
                        : TermInput{};
    case 'Z':
      return KeyInput(TermKey::kTab, kModShift | mods);
    default:
      break;
  }
  if (LetterKey(final, key))
    return KeyInput(key, mods);
  if (final >= 'a' && final <= 'd')
    return KeyInput(kRxvtArrows[final - 'a'], kModShift);
  return TermInput{};
}

void KeyDecoder::Feed(unsigned char byte, std::vector<KeyEvent>& out) {
  if (buffer_.empty()) {
    if (byte == 0x1B || Utf8Length(byte) > 0) {
      buffer_ += static_cast<char>(byte);
      return;
    }
    if (byte < 0x80)
      Emit(out, {PlainByte(byte)}, ByteInput(byte));
    return;
  }
  if (buffer_[0] != '\x1b') {  // inside a UTF-8 character
    if ((byte & 0xC0) != 0x80) {
      buffer_.clear();
      Feed(byte, out);
      return;
    }
    buffer_ += static_cast<char>(byte);
    if (buffer_.size() == Utf8Length(static_cast<unsigned char>(buffer_[0]))) {
      // Names on Linux are UTF-8, and the text fields take the sequence whole: a key a byte.
      std::vector<Key> keys;
      for (char b : buffer_)
        keys.push_back(PlainKey(static_cast<uint8_t>(b)));
      Emit(out, std::move(keys), Utf8Input(buffer_));
      buffer_.clear();
    }
    return;
  }
  buffer_ += static_cast<char>(byte);
  Resolve(out);
}

void KeyDecoder::Feed(unsigned char byte, std::vector<Key>& out) {
  std::vector<KeyEvent> events;
  Feed(byte, events);
  for (const KeyEvent& e : events)
    out.insert(out.end(), e.keys.begin(), e.keys.end());
}

void KeyDecoder::Resolve(std::vector<KeyEvent>& out) {
  if (const Sequence* s = Exact(buffer_); s && !IsPrefixOfSequence(buffer_)) {
    Emit(out, {s->key}, SequenceInput(buffer_));
    buffer_.clear();
    return;
  }
  if (IsPrefixOfSequence(buffer_))
    return;
  if (UnknownSequenceComplete(buffer_)) {  // no key of the console, perhaps one of a program
    Emit(out, {}, SequenceInput(buffer_));
    buffer_.clear();
    return;
  }
  if (buffer_.size() >= 3 && (buffer_[1] == '[' || buffer_[1] == 'O') && buffer_.size() < 32) {
    return;  // parameters of an unknown sequence still arriving
  }
  if (buffer_.size() == 2) {
    unsigned char second = static_cast<unsigned char>(buffer_[1]);
    buffer_.clear();
    if (second >= 'a' && second <= 'z') {
      Emit(out, {ExtendedKey(kLetterScan[second - 'a'])}, CharInput(second, kModAlt));
    } else if (second >= 'A' && second <= 'Z') {
      Emit(out, {ExtendedKey(kLetterScan[second - 'A'])}, CharInput(second, kModAlt));
    } else {
      // Alt and another key: Esc, then the key, as the same bytes reach a program.
      Emit(out, {PlainKey(27)}, KeyInput(TermKey::kEscape));
      Feed(second, out);
    }
    return;
  }
  buffer_.clear();  // runaway garbage after an Esc
}

void KeyDecoder::Timeout(std::vector<KeyEvent>& out) {
  if (buffer_.empty())
    return;
  if (buffer_[0] != '\x1b') {
    buffer_.clear();
    return;
  }
  if (const Sequence* s = Exact(buffer_)) {
    Emit(out, {s->key}, SequenceInput(buffer_));
    buffer_.clear();
    return;
  }
  std::string rest = buffer_.substr(1);
  buffer_.clear();
  if (rest.size() == 1 && (rest[0] == 'O' || rest[0] == '[')) {
    if (rest[0] == 'O')
      Emit(out, {ExtendedKey(kLetterScan['o' - 'a'])}, CharInput('O', kModAlt));
    else
      Emit(out, {PlainKey(27), PlainKey('[')}, CharInput('[', kModAlt));
    return;
  }
  std::vector<Key> keys{PlainKey(27)};
  for (unsigned char b : Bytes(rest))
    keys.push_back(PlainByte(b));
  // A cut sequence is nothing a program could take; Esc alone is the Esc key.
  Emit(out, std::move(keys), rest.empty() ? KeyInput(TermKey::kEscape) : TermInput{});
}

void KeyDecoder::Timeout(std::vector<Key>& out) {
  std::vector<KeyEvent> events;
  Timeout(events);
  for (const KeyEvent& e : events)
    out.insert(out.end(), e.keys.begin(), e.keys.end());
}

std::vector<KeyEvent> DecodeEvents(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<KeyEvent> events;
  for (unsigned char b : Bytes(bytes))
    decoder.Feed(b, events);
  decoder.Timeout(events);
  return events;
}

std::vector<Key> DecodeKeys(const std::string& bytes) {
  std::vector<Key> keys;
  for (const KeyEvent& e : DecodeEvents(bytes))
    keys.insert(keys.end(), e.keys.begin(), e.keys.end());
  return keys;
}
