#include "platform/keyboard.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override { KbdFlush(); }
  void TearDown() override { KbdFlush(); }
};

// The console reads its keys as before: what has no key of its own is passed over, and a UTF-8
// character comes a byte at a time.
TEST_F(KeyboardTest, ConsoleKeysPassOverWhatOnlyProgramsTake) {
  KbdInjectBytes(
      "\x1b[1;2A"
      "\x1b[<0;3;4M"
      "q\xc3\xa9\x1b[1;2B");
  ASSERT_TRUE(KbdKeyWaiting());
  EXPECT_EQ(KbdReadKey(), PlainKey('q'));
  EXPECT_EQ(KbdReadKey(), PlainKey(0xC3));
  EXPECT_EQ(KbdReadKey(), PlainKey(0xA9));
  EXPECT_FALSE(KbdKeyWaiting()) << "Shift-Down is no key of the console's";
  KeyEvent left;
  ASSERT_TRUE(KbdReadInput(left, milliseconds(0))) << "but a program takes it";
  EXPECT_EQ(left.input, KeyInput(TermKey::kDown, kModShift));
}

// A view that passes input on gets all of it, in order, whole; nothing when nothing comes.
TEST_F(KeyboardTest, InputForProgramsComesWholeAndInOrder) {
  KbdInjectBytes(
      "\x1b[1;2A"
      "\x1b[<0;3;4M"
      "\xc3\xa9");
  KbdInject(PlainKey('z'));  // a key made by the program itself: no input of a user's
  std::vector<TermInput> got;
  for (KeyEvent e; KbdReadInput(e, milliseconds(0));)
    got.push_back(e.input);
  std::vector<TermInput> expected{KeyInput(TermKey::kUp, kModShift),
                                  MouseInput(TermMouse{TermMouse::kPress, 1, 3, 2}),
                                  CharInput(0xE9), TermInput{}};
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(KbdKeyWaiting());
}

}  // namespace
