/*
 * Tests EditField, the editor for one input field, by injecting keys and reading back the text,
 * the exit code, the cursor and the screen. The helper Edit does this for each table of cases: it
 * paints the start text, queues the keys with an exit key last, and collects the outcome. The
 * tables cover single-byte text, exit keys and UTF-8. The last test sends random keys and checks
 * rules that must hold for any input.
 */
#include "ui/fieldeditor.h"

#include <gtest/gtest.h>

#include <random>

#include "common/console.h"
#include "common/usertext.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

constexpr Key X(uint8_t scan) {
  return ExtendedKey(scan);
}
constexpr Key P(uint8_t c) {
  return PlainKey(c);
}
constexpr Key Left = X(75), Right = X(77), Home = X(71), End = X(79), Del = X(83), Ins = X(82),
              CtrlLeft = X(115), CtrlRight = X(116), CtrlEnd = X(117), CtrlHome = X(119), Bs = P(8),
              Esc = P(27), Enter = P(13);

struct Result {
  std::string text;
  int exit;
  int cursor;  // column of the cursor when the exit key came, from 0
  std::string screen;
};

// Edits start in a field of max characters at column 10, row 5, with the keys and Enter.
Result Edit(const std::string& start, int max, std::vector<Key> keys, Key last = Enter) {
  // Screen and keyboard are shared by all the calls, so text or keys left by an earlier case must
  // go first.
  ScreenReset();
  KbdFlush();
  ConGotoXY(10, 5);
  ConPutsUser(start);
  // The field begins where the cursor stands, so it has to go back to the first column after the
  // text was painted.
  ConGotoXY(10, 5);
  for (Key k : keys)
    KbdInject(k);
  KbdInject(X(99));  // an extended key without a meaning marks where the cursor was
  // All keys must be queued before the call, as EditField doesn't return until it reads an exit
  // key.
  KbdInject(last);
  std::string text = start;
  int exit = -1;
  // The cursor is read back through a second field call.
  EditField(text, max, exit);
  // Takes 10 off so that the cursor counts from 0. The screen text is one column longer than the
  // field, which leaves room to see something painted just behind it.
  Result r{text, exit, ConWhereX() - 10, ScreenRowText(5, 10, 10 + max)};
  return r;
}

// Makes one key of each byte, so "é" becomes two keys, the way a UTF-8 terminal sends it.
std::vector<Key> Typed(const std::string& s) {
  std::vector<Key> keys;
  for (char c : s)
    keys.push_back(P(static_cast<uint8_t>(c)));
  return keys;
}

TEST(EditField, Table) {
  // The text, the cursor and the screen are checked for every row. In "overwrite up to the
  // maximum", w and x replace a and b, y is added as the third character, and z is dropped. In
  // "one two three" the blanks are at 3 and 7, where the word keys stop; from the end at 13,
  // ctrl-left goes back to 7.
  struct Case {
    const char* name;
    std::string start;
    int max;
    std::vector<Key> keys;
    std::string text;
    int cursor;
  } cases[] = {
      {"typing overwrites", "abcd", 10, Typed("XY"), "XYcd", 2},
      {"typing at the end appends", "ab", 10, {End, P('c'), P('D')}, "abcD", 4},
      {"insert moves the rest", "abcd", 10, {Ins, Right, P('X')}, "aXbcd", 2},
      {"insert into a full field is ignored", "abcd", 4, {Ins, P('X')}, "abcd", 0},
      {"overwrite up to the maximum", "ab", 3, Typed("wxyz"), "wxy", 3},
      {"backspace at the start does nothing", "ab", 10, {Bs}, "ab", 0},
      {"backspace at the end", "abc", 10, {End, Bs}, "ab", 2},
      {"backspace inside", "abc", 10, {Right, Right, Bs}, "ac", 1},
      {"del under the cursor", "abc", 10, {Right, Del}, "ac", 1},
      {"del at the end does nothing", "abc", 10, {End, Del}, "abc", 3},
      {"left and right", "abc", 10, {Right, Right, Right, Right, Left}, "abc", 2},
      {"right stops at the maximum", "ab", 2, {Right, Right, Right}, "ab", 2},
      {"home", "abc", 10, {End, Home}, "abc", 0},
      {"ctrl-end cuts", "abcdef", 10, {Right, Right, CtrlEnd}, "ab", 2},
      {"ctrl-home removes what is before", "abcdef", 10, {Right, Right, Right, CtrlHome}, "def", 0},
      {"ctrl-right to the blank after the word",
       "one two three",
       20,
       {CtrlRight},
       "one two three",
       3},
      {"ctrl-right over blanks", "one two three", 20, {CtrlRight, CtrlRight}, "one two three", 7},
      {"ctrl-left to the blank before the word",
       "one two three",
       20,
       {End, CtrlLeft},
       "one two three",
       7},
      {"ctrl-left to the start", "one two", 20, {Right, Right, CtrlLeft}, "one two", 0},
      {"esc empties the field", "abc", 10, {Right, Esc}, "", 0},
      {"control characters are not taken", "a", 10, {End, P(10), P(1), P('b')}, "ab", 2},
      {"D is a letter", "", 10, Typed("D"), "D", 1},
  };
  for (const auto& c : cases) {
    Result r = Edit(c.start, c.max, c.keys);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.exit, kNextField) << c.name;
    EXPECT_EQ(r.cursor, c.cursor) << c.name;
    EXPECT_EQ(r.screen.substr(0, r.text.size()), r.text) << c.name;
    // The last character that isn't blank must be the last one of the text, so nothing old remains
    // behind it. On an empty row the search gives npos, and adding 1 makes 0, which fits the case
    // that empties the field. A text ending in a blank would fail here, so the table has none.
    EXPECT_EQ(r.screen.find_last_not_of(' ') + 1, r.text.size()) << c.name;
  }
}

TEST(EditField, ExitKeys) {
  // Each key is sent to an untouched field, so the exit code depends on the key alone.
  struct Case {
    Key key;
    int exit;
  } cases[] = {{P(13), kNextField},     {P(9), kNextField}, {X(80), kNextField},
               {X(72), kPreviousField}, {X(31), kSaveForm}, {X(68), kSaveForm},
               {X(30), kAbortForm}};
  for (const auto& c : cases)
    EXPECT_EQ(Edit("x", 5, {}, c.key).exit, c.exit);
}

TEST(EditField, CursorHiddenOnReturn) {
  Edit("x", 5, {});
  EXPECT_FALSE(ScreenGetCursor().visible);
}

// Keys of a UTF-8 terminal arrive a byte at a time; a character is typed, moved over and
// deleted whole, the maximum counts bytes and the cursor columns.
TEST(EditField, Utf8Characters) {
  const std::string e = "\xC3\xA9", wide = "\xE6\x97\xA5";  // é and 日
  struct Case {
    const char* name;
    std::string start;
    int max;
    std::vector<Key> keys;
    std::string text;
    int cursor;
    // What the row must show, as characters. A blank at the end, as in "ét ", proves that the cell
    // of a removed character was cleared.
    std::string shown;
  } cases[] = {
      {"typed", "", 10, Typed(e + "t" + e), e + "t" + e, 3, "été"},
      {"backspace takes the whole character", e + "t" + e, 10, {End, Bs}, e + "t", 2, "ét "},
      {"left over it, then del", "a" + e + "b", 10, {End, Left, Left, Del}, "ab", 1, "ab "},
      {"inserted before a wide one",
       "a" + wide + "b",
       10,
       {Ins, End, Left, Left, P('x')},
       "ax" + wide + "b",
       2,
       "ax日b"},
      {"a wide one inserted",
       "ab",
       10,
       {Ins, Right, P(0xE6), P(0x97), P(0xA5)},
       "a" + wide + "b",
       3,
       "a日b"},
      {"overwrite replaces a character", "abc", 10, Typed(e), e + "bc", 1, "ébc"},
      {"a character that does not fit is left out",
       "abc",
       4,
       {End, P(0xC3), P(0xA9), P('d')},
       "abcd",
       4,
       "abcd"},
      {"a lone byte stays a byte, the next key is kept",
       "",
       10,
       {P(0xE9), P('x')},
       "\xE9x",
       2,
       "\xCE\x98x"},
      {"ctrl-right over a word of characters",
       e + "t" + e + " ok",
       10,
       {CtrlRight},
       e + "t" + e + " ok",
       3,
       "été ok"},
  };
  for (const auto& c : cases) {
    Result r = Edit(c.start, c.max, c.keys);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.cursor, c.cursor) << c.name;
    // Reads as many columns as the expected text has bytes. That is at least as many as it has
    // cells, and the comparison then cuts off the surplus.
    std::string glyphs = ScreenRowGlyphs(5, 10, 9 + static_cast<int>(c.shown.size()));
    EXPECT_EQ(glyphs.substr(0, c.shown.size()), c.shown) << c.name;
  }
}

// Random keys over UTF-8 bytes, lone bytes and every editing key: the text stays within its
// bytes, the field shows exactly the text (nothing stale behind it), and the cursor stands on
// the start of a character.
TEST(EditField, RandomUtf8EditingKeepsTextAndScreenTogether) {
  // The bytes of the characters are separate keys, so the draw often sends a sequence that breaks
  // off or is interrupted by an editing key.
  const Key pool[] = {P('a'),  P(' '),   P(0xC3),   P(0xA9), P(0xE6),  P(0x97), P(0xA5),
                      P(0xE9), Bs,       Del,       Left,    Right,    Home,    End,
                      Ins,     CtrlLeft, CtrlRight, CtrlEnd, CtrlHome, Esc};
  // The seed is fixed, so a round that fails comes up again with the same keys in the next run.
  std::mt19937 random(20261224);
  std::uniform_int_distribution<size_t> pick(0, std::size(pool) - 1);
  std::uniform_int_distribution<int> room(3, 12), length(0, 30);
  for (int round = 0; round < 3000; ++round) {
    int max = room(random);
    std::vector<Key> keys(static_cast<size_t>(length(random)));
    for (Key& k : keys)
      k = pool[pick(random)];
    // Every third round starts with three bytes, which just fit the smallest maximum of 3. The
    // literal is split because "b" is a hex digit and would join the escape before it.
    std::string start = round % 3 ? ""
                                  : "\xC3\xA9"
                                    "b";
    Result r = Edit(start, max, keys);
    ASSERT_LE(r.text.size(), static_cast<size_t>(max)) << round;
    // Paints the result afresh on row 10, which Edit's screen reset left blank, and uses it as the
    // model for the edited row. Both are compared one column past the maximum.
    ConGotoXY(10, 10);
    ConPutsUser(r.text);
    ASSERT_EQ(ScreenRowGlyphs(5, 10, 10 + max), ScreenRowGlyphs(10, 10, 10 + max)) << round;
    bool onStart = false;
    // Steps through the text by whole characters and turns each start into a column. For "a", a
    // wide character and "b", the allowed columns are 0, 1, 3 and 4, so a cursor at 2 fails. The
    // position after the last character counts too, and the step of 1 there ends the loop.
    for (size_t p = 0; p <= r.text.size(); p += p < r.text.size() ? UserUnitAt(r.text, p).bytes : 1)
      onStart |= UserTextCells(std::string_view(r.text).substr(0, p)) == r.cursor;
    ASSERT_TRUE(onStart) << round << " cursor " << r.cursor;
  }
}

}  // namespace
