#include "platform/keydecoder.h"

#include <gtest/gtest.h>

namespace {

constexpr Key P(uint8_t c) { return PlainKey(c); }
constexpr Key X(uint8_t s) { return ExtendedKey(s); }

TEST(KeyDecoder, Table) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Key> keys;
  } cases[] = {
      {"letter", "a", {P('a')}},
      {"Enter", "\r", {P(13)}},
      {"Ctrl-Enter as line feed", "\n", {P(10)}},
      {"Ctrl-Enter, modifyOtherKeys", "\x1b[27;5;13~", {P(10)}},
      {"Tab", "\t", {P(9)}},
      {"Backspace DEL", "\x7f", {P(8)}},
      {"Backspace BS", "\b", {P(8)}},
      {"lone Esc", "\x1b", {P(27)}},
      {"Up", "\x1b[A", {X(72)}},          {"Up app mode", "\x1bOA", {X(72)}},
      {"Down", "\x1b[B", {X(80)}},        {"Right", "\x1bOC", {X(77)}},
      {"Left", "\x1b[D", {X(75)}},
      {"Home CSI H", "\x1b[H", {X(71)}},  {"Home SS3", "\x1bOH", {X(71)}},
      {"Home 1~", "\x1b[1~", {X(71)}},    {"Home 7~", "\x1b[7~", {X(71)}},
      {"End F", "\x1b[F", {X(79)}},       {"End 4~", "\x1b[4~", {X(79)}},
      {"End 8~", "\x1b[8~", {X(79)}},
      {"PgUp", "\x1b[5~", {X(73)}},       {"PgDn", "\x1b[6~", {X(81)}},
      {"Ins", "\x1b[2~", {X(82)}},        {"Del", "\x1b[3~", {X(83)}},
      {"Ctrl-Home", "\x1b[1;5H", {X(119)}}, {"Ctrl-Home rxvt", "\x1b[7^", {X(119)}},
      {"Ctrl-End", "\x1b[1;5F", {X(117)}},  {"Ctrl-End rxvt", "\x1b[8^", {X(117)}},
      {"Ctrl-Left", "\x1b[1;5D", {X(115)}}, {"Ctrl-Left rxvt", "\x1bOd", {X(115)}},
      {"Ctrl-Right", "\x1b[1;5C", {X(116)}},
      {"F1", "\x1bOP", {X(59)}},          {"F1 vt", "\x1b[11~", {X(59)}},
      {"F1 linux", "\x1b[[A", {X(59)}},   {"F10", "\x1b[21~", {X(68)}},
      {"Alt-A", "\x1b" "a", {X(30)}},     {"Alt-P", "\x1bp", {X(25)}},
      {"Alt-S", "\x1bs", {X(31)}},        {"Alt-X", "\x1bx", {X(45)}},
      {"Alt-shift-X", "\x1bX", {X(45)}},
      {"Esc then digit", "\x1b" "1", {P(27), P('1')}},
      {"keys in a row", "\x1b[Aq\x1b[B", {X(72), P('q'), X(80)}},
      {"unknown sequence dropped", "\x1b[99~z", {P('z')}},
      {"paste bracket dropped", "\x1b[200~", {}},
      {"UTF-8 character as its bytes", "\xc3\xa9", {P(0xC3), P(0xA9)}},
      {"wide character as its bytes", "\xe6\x97\xa5", {P(0xE6), P(0x97), P(0xA5)}},
      {"cut UTF-8 character dropped", "\xe6\x97q", {P('q')}},
      {"Esc [ at timeout", "\x1b[", {P(27), P('[')}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeKeys(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, SequenceWaitsForTimeout) {
  KeyDecoder d;
  std::vector<Key> out;
  d.Feed(0x1b, out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.Pending());
  d.Feed('O', out);
  EXPECT_TRUE(out.empty());
  d.Timeout(out);  // Alt-O typed alone
  EXPECT_EQ(out, (std::vector<Key>{X(24)}));
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, GarbageNeverHangs) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
  KeyDecoder d;
  std::vector<Key> out;
  for (unsigned char b : bytes) d.Feed(b, out);
  d.Timeout(out);
  EXPECT_FALSE(d.Pending());
}

}  // namespace
