#include "platform/keydecoder.h"

#include <string_view>


namespace {

struct Sequence {
  std::string_view bytes;
  Key key;
};

// Scan codes of the PC keyboard.
enum : uint8_t {
  kAltQ = 16, kAltA = 30, kAltZ = 44, kShiftTab = 15,
  kF1 = 59, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10,
  kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
  kIns = 82, kDel = 83, kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118,
  kCtrlHome = 119, kCtrlPgUp = 132, kF11 = 133, kF12 = 134, kCtrlUp = 141, kCtrlDown = 145,
};

constexpr Key X(uint8_t scan) { return ExtendedKey(scan); }

// xterm in both cursor modes, tmux and screen, the Linux console and rxvt.
constexpr Sequence kSequences[] = {
    {"\x1b[A", X(kUp)}, {"\x1bOA", X(kUp)}, {"\x1b[B", X(kDown)}, {"\x1bOB", X(kDown)},
    {"\x1b[C", X(kRight)}, {"\x1bOC", X(kRight)}, {"\x1b[D", X(kLeft)}, {"\x1bOD", X(kLeft)},
    {"\x1b[H", X(kHome)}, {"\x1bOH", X(kHome)}, {"\x1b[1~", X(kHome)}, {"\x1b[7~", X(kHome)},
    {"\x1b[F", X(kEnd)}, {"\x1bOF", X(kEnd)}, {"\x1b[4~", X(kEnd)}, {"\x1b[8~", X(kEnd)},
    {"\x1b[2~", X(kIns)}, {"\x1b[3~", X(kDel)}, {"\x1b[5~", X(kPgUp)}, {"\x1b[6~", X(kPgDn)},
    {"\x1b[1;5H", X(kCtrlHome)}, {"\x1b[7^", X(kCtrlHome)}, {"\x1b[1;5F", X(kCtrlEnd)},
    {"\x1b[8^", X(kCtrlEnd)}, {"\x1b[1;5D", X(kCtrlLeft)}, {"\x1bOd", X(kCtrlLeft)},
    {"\x1b[1;5C", X(kCtrlRight)}, {"\x1bOc", X(kCtrlRight)}, {"\x1b[1;5A", X(kCtrlUp)},
    {"\x1bOa", X(kCtrlUp)}, {"\x1b[1;5B", X(kCtrlDown)}, {"\x1bOb", X(kCtrlDown)},
    {"\x1b[5;5~", X(kCtrlPgUp)}, {"\x1b[5^", X(kCtrlPgUp)}, {"\x1b[6;5~", X(kCtrlPgDn)},
    {"\x1b[6^", X(kCtrlPgDn)},
    {"\x1bOP", X(kF1)}, {"\x1b[11~", X(kF1)}, {"\x1b[[A", X(kF1)},
    {"\x1bOQ", X(kF2)}, {"\x1b[12~", X(kF2)}, {"\x1b[[B", X(kF2)},
    {"\x1bOR", X(kF3)}, {"\x1b[13~", X(kF3)}, {"\x1b[[C", X(kF3)},
    {"\x1bOS", X(kF4)}, {"\x1b[14~", X(kF4)}, {"\x1b[[D", X(kF4)},
    {"\x1b[15~", X(kF5)}, {"\x1b[[E", X(kF5)}, {"\x1b[17~", X(kF6)}, {"\x1b[18~", X(kF7)},
    {"\x1b[19~", X(kF8)}, {"\x1b[20~", X(kF9)}, {"\x1b[21~", X(kF10)}, {"\x1b[23~", X(kF11)},
    {"\x1b[24~", X(kF12)}, {"\x1b[Z", X(kShiftTab)},
    {"\x1b[27;5;13~", PlainKey(10)}, {"\x1b[13;5u", PlainKey(10)},
};

// Scan codes of the letter keys, for Alt and a letter (sent as Esc and the letter).
constexpr uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

bool IsPrefixOfSequence(std::string_view bytes) {
  for (const auto& s : kSequences)
    if (s.bytes.size() > bytes.size() && s.bytes.substr(0, bytes.size()) == bytes) return true;
  return false;
}

const Sequence* Exact(std::string_view bytes) {
  for (const auto& s : kSequences)
    if (s.bytes == bytes) return &s;
  return nullptr;
}

// A control sequence that the table does not know ends in a byte from @ to ~.
bool UnknownSequenceComplete(std::string_view bytes) {
  if (bytes.size() < 3 || (bytes[1] != '[' && bytes[1] != 'O')) return false;
  unsigned char last = static_cast<unsigned char>(bytes.back());
  return last >= 0x40 && last <= 0x7E && !(bytes[1] == '[' && bytes.size() == 3 && last == '[');
}

Key PlainByte(unsigned char byte) {
  if (byte == 0x7F) return PlainKey(8);
  return PlainKey(byte);
}

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// A typed character outside ASCII goes on as its UTF-8 bytes, a plain key each: names on Linux
// are UTF-8, and the text fields take the sequence whole.
void ResolveUtf8(const std::string& bytes, std::vector<Key>& out) {
  for (char byte : bytes) out.push_back(PlainKey(static_cast<uint8_t>(byte)));
}

}  // namespace

void KeyDecoder::Feed(unsigned char byte, std::vector<Key>& out) {
  if (buffer_.empty()) {
    if (byte == 0x1B || Utf8Length(byte) > 0) {
      buffer_ += static_cast<char>(byte);
      return;
    }
    if (byte < 0x80) out.push_back(PlainByte(byte));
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
      ResolveUtf8(buffer_, out);
      buffer_.clear();
    }
    return;
  }
  buffer_ += static_cast<char>(byte);
  Resolve(out);
}

void KeyDecoder::Resolve(std::vector<Key>& out) {
  if (const Sequence* s = Exact(buffer_); s && !IsPrefixOfSequence(buffer_)) {
    out.push_back(s->key);
    buffer_.clear();
    return;
  }
  if (IsPrefixOfSequence(buffer_)) return;
  if (UnknownSequenceComplete(buffer_)) {  // a key the table does not know: dropped whole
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
      out.push_back(ExtendedKey(kLetterScan[second - 'a']));
    } else if (second >= 'A' && second <= 'Z') {
      out.push_back(ExtendedKey(kLetterScan[second - 'A']));
    } else {
      out.push_back(PlainKey(27));
      Feed(second, out);
    }
    return;
  }
  buffer_.clear();  // runaway garbage after an Esc
}

void KeyDecoder::Timeout(std::vector<Key>& out) {
  if (buffer_.empty()) return;
  if (buffer_[0] != '\x1b') {
    buffer_.clear();
    return;
  }
  if (const Sequence* s = Exact(buffer_)) {
    out.push_back(s->key);
    buffer_.clear();
    return;
  }
  std::string rest = buffer_.substr(1);
  buffer_.clear();
  if (rest.size() == 1 && (rest[0] == 'O' || rest[0] == '[')) {
    if (rest[0] == 'O') out.push_back(ExtendedKey(kLetterScan['o' - 'a']));
    else out.push_back(PlainKey(27)), out.push_back(PlainKey('['));
    return;
  }
  out.push_back(PlainKey(27));
  for (unsigned char b : rest) out.push_back(PlainByte(b));
}

std::vector<Key> DecodeKeys(const std::string& bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (unsigned char b : bytes) decoder.Feed(b, keys);
  decoder.Timeout(keys);
  return keys;
}
