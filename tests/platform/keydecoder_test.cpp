/*
 * Checks how the bytes a terminal sends become keys, in two readings of the same input: the
 * console's Key values from DecodeKeys and a program's TermInput from DecodeEvents. Two tables
 * pair byte strings with what they must give, and the second also checks that an event's keys
 * agree with DecodeKeys. The last tests drive a KeyDecoder by hand: Feed takes one byte at a time
 * and adds finished keys to the caller's vector, and Timeout settles a sequence that is still
 * open.
 */
#include "platform/keydecoder.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"

namespace {

// InputForPrograms compares these texts and not the inputs themselves, so a failure shows both
// sides field by field. A field left out here is not checked there.
std::string Describe(const TermInput& in) {
  return "kind " + std::to_string(in.kind) + " cp " + std::to_string(in.codepoint) + " key " +
         std::to_string(static_cast<int>(in.key)) + " mods " + std::to_string(in.modifiers) +
         " mouse " + std::to_string(in.mouse.action) + "/" + std::to_string(in.mouse.button) +
         " at " + std::to_string(in.mouse.row) + "," + std::to_string(in.mouse.col);
}

// P is for keys known by a byte value and X for those known by a scan code, so P('a') is the
// letter and X(30) is Alt-A.
constexpr Key P(uint8_t c) {
  return PlainKey(c);
}
constexpr Key X(uint8_t s) {
  return ExtendedKey(s);
}

TEST(KeyDecoder, Table) {
  struct Case {
    const char* name;
    // Some rows split the literal after \x1b because a hex escape takes in every hex digit that
    // follows: "\x1ba" would be one escape, not Esc and a. "\x1bp" needs no split, as p is no hex
    // digit.
    std::string bytes;
    // A list, since one string can give several keys or none: the two bytes of a UTF-8 character
    // are two keys, while a paste bracket gives an empty list.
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
      {"Up", "\x1b[A", {X(72)}},
      {"Up app mode", "\x1bOA", {X(72)}},
      {"Down", "\x1b[B", {X(80)}},
      {"Right", "\x1bOC", {X(77)}},
      {"Left", "\x1b[D", {X(75)}},
      {"Home CSI H", "\x1b[H", {X(71)}},
      {"Home SS3", "\x1bOH", {X(71)}},
      {"Home 1~", "\x1b[1~", {X(71)}},
      {"Home 7~", "\x1b[7~", {X(71)}},
      {"End F", "\x1b[F", {X(79)}},
      {"End 4~", "\x1b[4~", {X(79)}},
      {"End 8~", "\x1b[8~", {X(79)}},
      {"PgUp", "\x1b[5~", {X(73)}},
      {"PgDn", "\x1b[6~", {X(81)}},
      {"Ins", "\x1b[2~", {X(82)}},
      {"Del", "\x1b[3~", {X(83)}},
      {"Ctrl-Home", "\x1b[1;5H", {X(119)}},
      {"Ctrl-Home rxvt", "\x1b[7^", {X(119)}},
      {"Ctrl-End", "\x1b[1;5F", {X(117)}},
      {"Ctrl-End rxvt", "\x1b[8^", {X(117)}},
      {"Ctrl-Left", "\x1b[1;5D", {X(115)}},
      {"Ctrl-Left rxvt", "\x1bOd", {X(115)}},
      {"Ctrl-Right", "\x1b[1;5C", {X(116)}},
      {"F1", "\x1bOP", {X(59)}},
      {"F1 vt", "\x1b[11~", {X(59)}},
      {"F1 linux", "\x1b[[A", {X(59)}},
      {"F10", "\x1b[21~", {X(68)}},
      {"Alt-A",
       "\x1b"
       "a",
       {X(30)}},
      {"Alt-P", "\x1bp", {X(25)}},
      {"Alt-S", "\x1bs", {X(31)}},
      {"Alt-X", "\x1bx", {X(45)}},
      {"Alt-shift-X", "\x1bX", {X(45)}},
      {"Esc then digit",
       "\x1b"
       "1",
       {P(27), P('1')}},
      {"keys in a row", "\x1b[Aq\x1b[B", {X(72), P('q'), X(80)}},
      {"unknown sequence dropped", "\x1b[99~z", {P('z')}},
      {"paste bracket dropped", "\x1b[200~", {}},
      {"UTF-8 character as its bytes", "\xc3\xa9", {P(0xC3), P(0xA9)}},
      {"wide character as its bytes", "\xe6\x97\xa5", {P(0xE6), P(0x97), P(0xA5)}},
      {"cut UTF-8 character dropped", "\xe6\x97q", {P('q')}},
      {"Esc [ at timeout", "\x1b[", {P(27), P('[')}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeKeys(c.bytes), c.keys) << c.name;
}

// What each thing typed is for a program: every family of xterm's keys, with modifiers, and the
// mouse in SGR form. The console's own keys for them stay as the table above has them.
TEST(KeyDecoder, InputForPrograms) {
  // The modifier parameter in a sequence is one more than the sum of Shift 1, Alt 2, Ctrl 4 and
  // Meta 8. So 6 is 1+1+4, Ctrl with Shift, and 9 is 1+8, Meta, which is expected as Alt.
  constexpr int S = kModShift, A = kModAlt, C = kModCtrl;
  // Takes the row first and counts from 0, while the SGR report has the column first and counts
  // from 1: "<0;10;5M" is row 4, column 9. In the report's first number 4 is Shift, 16 Ctrl, 32 a
  // move and 64 the wheel: 18 is 16+2, button 3 with Ctrl, and 69 is 64+4+1, button 5 with Shift.
  auto M = [](TermMouse::Action action, int button, int row, int col, int mods = kModNone) {
    return MouseInput(TermMouse{action, button, row, col}, mods);
  };
  struct Case {
    const char* name;
    // Must be a std::string built with a length for the Ctrl-@ row, whose only byte is a NUL and
    // would end a C string at once.
    std::string bytes;
    TermInput input;
  } cases[] = {
      {"letter", "a", CharInput('a')},
      {"UTF-8 character", "\xc3\xa9", CharInput(0xE9)},
      {"four-byte character", "\xf0\x9f\x98\x80", CharInput(0x1F600)},
      {"surrogate: no character", "\xed\xa0\x80", TermInput{}},
      {"Ctrl-@ (NUL)", std::string(1, '\0'), CharInput(0)},
      {"Ctrl-A", "\x01", CharInput(1)},
      {"Ctrl-]", "\x1d", CharInput(0x1D)},
      {"Enter", "\r", KeyInput(TermKey::kEnter)},
      {"Tab", "\t", KeyInput(TermKey::kTab)},
      {"Backspace", "\x7f", KeyInput(TermKey::kBackspace)},
      {"lone Esc", "\x1b", KeyInput(TermKey::kEscape)},
      {"Alt-x", "\x1bx", CharInput('x', A)},
      {"Alt-X", "\x1bX", CharInput('X', A)},
      {"Alt-O at the timeout", "\x1bO", CharInput('O', A)},
      {"Alt-[ at the timeout", "\x1b[", CharInput('[', A)},
      {"Shift-Tab", "\x1b[Z", KeyInput(TermKey::kTab, S)},
      {"Up", "\x1b[A", KeyInput(TermKey::kUp)},
      {"Up, application mode", "\x1bOA", KeyInput(TermKey::kUp)},
      {"Shift-Up", "\x1b[1;2A", KeyInput(TermKey::kUp, S)},
      {"Alt-Down", "\x1b[1;3B", KeyInput(TermKey::kDown, A)},
      {"Ctrl-Right", "\x1b[1;5C", KeyInput(TermKey::kRight, C)},
      {"Ctrl-Shift-Left", "\x1b[1;6D", KeyInput(TermKey::kLeft, C | S)},
      {"Meta counts as Alt", "\x1b[1;9D", KeyInput(TermKey::kLeft, A)},
      {"Shift-Home", "\x1b[1;2H", KeyInput(TermKey::kHome, S)},
      {"Ctrl-End", "\x1b[1;5F", KeyInput(TermKey::kEnd, C)},
      {"Home 1~", "\x1b[1~", KeyInput(TermKey::kHome)},
      {"End 4~", "\x1b[4~", KeyInput(TermKey::kEnd)},
      {"Shift-Ins", "\x1b[2;2~", KeyInput(TermKey::kInsert, S)},
      {"Ctrl-Del", "\x1b[3;5~", KeyInput(TermKey::kDelete, C)},
      {"Alt-PgUp", "\x1b[5;3~", KeyInput(TermKey::kPageUp, A)},
      {"Ctrl-PgDn", "\x1b[6;5~", KeyInput(TermKey::kPageDown, C)},
      {"F1", "\x1bOP", KeyInput(TermKey::kF1)},
      {"Shift-F1", "\x1b[1;2P", KeyInput(TermKey::kF1, S)},
      {"Ctrl-F4", "\x1b[1;5S", KeyInput(TermKey::kF4, C)},
      {"Shift-F2, SS3 form", "\x1bO2Q", KeyInput(TermKey::kF2, S)},
      {"Ctrl-F3, SS3 form", "\x1bO1;5R", KeyInput(TermKey::kF3, C)},
      {"F1 linux", "\x1b[[A", KeyInput(TermKey::kF1)},
      {"F5", "\x1b[15~", KeyInput(TermKey::kF5)},
      {"Shift-F5", "\x1b[15;2~", KeyInput(TermKey::kF5, S)},
      {"Ctrl-F10", "\x1b[21;5~", KeyInput(TermKey::kF10, C)},
      {"Alt-F12", "\x1b[24;3~", KeyInput(TermKey::kF12, A)},
      {"rxvt Ctrl-Home", "\x1b[7^", KeyInput(TermKey::kHome, C)},
      {"rxvt Shift-Up", "\x1b[a", KeyInput(TermKey::kUp, S)},
      {"rxvt Ctrl-Left", "\x1bOd", KeyInput(TermKey::kLeft, C)},
      {"Ctrl-Enter, modifyOtherKeys", "\x1b[27;5;13~", KeyInput(TermKey::kEnter, C)},
      {"Ctrl-Shift-A, CSI u", "\x1b[97;6u", CharInput('a', C | S)},
      {"left press", "\x1b[<0;10;5M", M(TermMouse::kPress, 1, 4, 9)},
      {"left release", "\x1b[<0;10;5m", M(TermMouse::kRelease, 1, 4, 9)},
      {"right press with Ctrl", "\x1b[<18;1;1M", M(TermMouse::kPress, 3, 0, 0, C)},
      {"drag with the middle button", "\x1b[<33;80;25M", M(TermMouse::kMove, 2, 24, 79)},
      {"move, no button", "\x1b[<35;3;4M", M(TermMouse::kMove, 0, 3, 2)},
      {"wheel down with Shift", "\x1b[<69;200;60M", M(TermMouse::kPress, 5, 59, 199, S)},
      {"paste starts", "\x1b[200~", PasteInput(true)},
      {"paste ends", "\x1b[201~", PasteInput(false)},
      {"unknown private sequence", "\x1b[?5u", TermInput{}},
  };
  for (const auto& c : cases) {
    std::vector<KeyEvent> events = DecodeEvents(c.bytes);
    // Bytes that mean nothing to a program still make one event, with an empty TermInput. The
    // check has to stop the test, because events[0] is read next.
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(Describe(events[0].input), Describe(c.input)) << c.name;
    // One event can carry several console keys: Esc [ at the timeout is a single Alt-[ here, but
    // Esc and then [ in the first table.
    EXPECT_EQ(events[0].keys, DecodeKeys(c.bytes)) << c.name;
  }
}

// Alt with a key that has no letter scan code: Esc, then the key, the bytes a program gets.
TEST(KeyDecoder, AltWithOtherKeysComesAsEscThenTheKey) {
  std::vector<KeyEvent> events = DecodeEvents(
      "\x1b"
      "1\x1b\x7f");
  // Two pairs of bytes give four events. Taken as Alt with a key, as Esc x is, they would give
  // two.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].input, KeyInput(TermKey::kEscape));
  EXPECT_EQ(events[1].input, CharInput('1'));
  EXPECT_EQ(events[2].input, KeyInput(TermKey::kEscape));
  EXPECT_EQ(events[3].input, KeyInput(TermKey::kBackspace));
}

TEST(KeyDecoder, SequenceWaitsForTimeout) {
  KeyDecoder d;
  std::vector<Key> out;
  d.Feed(0x1b, out);
  EXPECT_TRUE(out.empty());
  // With nothing in the output yet, Pending is what shows that a byte is being held back.
  EXPECT_TRUE(d.Pending());
  // Esc O may still grow into a key such as Up, "\x1bOA", so it cannot be given out as Alt-O yet.
  d.Feed('O', out);
  EXPECT_TRUE(out.empty());
  d.Timeout(out);  // Alt-O typed alone
  EXPECT_EQ(out, (std::vector<Key>{X(24)}));
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoder, GarbageNeverHangs) {
  std::string bytes;
  // 131 is odd, so each run of 256 steps yields every byte value once, in a fixed order that
  // starts 7, 138, 13. A failure therefore repeats the same way.
  for (int i = 0; i < 5000; ++i)
    bytes += static_cast<char>((i * 131 + 7) % 256);
  KeyDecoder d;
  std::vector<Key> out;
  for (unsigned char b : Bytes(bytes))
    d.Feed(b, out);
  // The bytes may stop in the middle of a sequence, so only after the timeout must nothing be
  // held. Which keys came out is not checked.
  d.Timeout(out);
  EXPECT_FALSE(d.Pending());
}

}  // namespace
