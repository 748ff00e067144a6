#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/console.h"
#include "common/support_api.h"
#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/fixture.h"

// With C linkage the linker does not compare parameter types, so this declaration has to be kept
// in step with the definition by hand.
extern "C" void Colors(RepaintFn counterRepaint,
                       RepaintFn listRepaint,
                       ColorScheme* scheme,
                       const char* version,
                       int16_t position);

namespace {

int counterRepaints = 0;
int listRepaints = 0;
// Points at the fixture's scheme once SetUp() has run. CountList() reads through it without a null
// check, so it must be set before a dialog can call back.
ColorScheme* caller = nullptr;
uint16_t textSeenByList = 0;

void CountCounters() {
  ++counterRepaints;
}
void CountList() {
  ++listRepaints;
  textSeenByList = caller->text;  // the repaint paints with the caller's record
}

constexpr Key Left = ExtendedKey(75), Right = ExtendedKey(77), Esc = PlainKey(27);
Key C(char c) {
  return PlainKey(static_cast<uint8_t>(c));
}

// The dialog on a thread of its own, holding the process lock as the program's main thread
// does; Idle() returns once it waits for its next key, with the lock then free for the test.
class DialogThread {
 public:
  DialogThread(ColorScheme& scheme, std::vector<Key> keys) {
    for (Key k : keys)
      KbdInject(k);
    thread_ = std::thread([&scheme] {
      CritSec lock;
      Colors(CountCounters, CountList, &scheme, "1.20", 1);
    });
    EXPECT_TRUE(WaitUntil(KbdReaderIdle));
  }
  ~DialogThread() {
    for (int i = 0; i < 3; ++i)
      KbdInject(Esc);
    thread_.join();
  }

 private:
  std::thread thread_;
};

class ColorsTest : public testing::Test {
 protected:
  void SetUp() override {
    ScreenReset();
    KbdFlush();
    counterRepaints = listRepaints = 0;
    scheme = kDefaultScheme;
    caller = &scheme;
  }
  // Runs the dialog over the keys; Escapes enough to leave it are added.
  void Run(std::vector<Key> keys) {
    for (Key k : keys)
      KbdInject(k);
    for (int i = 0; i < 3; ++i)
      KbdInject(Esc);
    Colors(CountCounters, CountList, &scheme, "1.20", 3);
    // Drops the Escapes the dialog did not need. Otherwise they would be the first keys of the
    // next Run() and close its dialog at once.
    KbdFlush();
  }
  std::string Bar(int row) { return ScreenRowText(row, 3, 62); }
  ColorScheme scheme;
  FakeClock clock{2026, 12, 22, 9, 7};
};

TEST_F(ColorsTest, MenuLines) {
  struct Case {
    std::vector<Key> keys;
    const char* row2;
    const char* row3;
  } cases[] = {
      {{}, "COLORS: Main, Status, Log, Queue, ESC-Exit", ""},
      {{C('m')}, "SET COLOR: Border, Bright, Dim, ID, IPL, ESC-Exit", ""},
      {{C('s')}, "SET COLOR: Date, Bright, Dim, ESC-Exit", ""},
      {{C('l')}, "SET COLOR: Bright, Dim, ESC-Exit", ""},
      {{C('q')},
       "SET COLOR: Arrow, InfoBar, Text, Ready, Running, Failed,",
       "           Skipped, MacroCHK, ESC-Exit"},
  };
  for (const auto& c : cases) {
    // The dialog runs on a thread; the bars are read while it waits for its next key.
    ScreenReset();
    // The previous round leaves Escapes behind: from the top menu one of the three is enough, so
    // two stay queued.
    KbdFlush();
    std::string seen2, seen3;
    {
      DialogThread dialog(scheme, c.keys);
      // Declared after the dialog and so released before the dialog's destructor runs. In the
      // other order the join would wait for a thread that itself waits for this lock.
      CritSec lock;
      seen2 = ScreenRowText(2, 3, 62);
      seen3 = ScreenRowText(3, 3, 62);
    }
    EXPECT_EQ(seen2.substr(0, strlen(c.row2)), c.row2);
    // The length without trailing blanks must match too, so nothing may follow the menu text on
    // the row.
    EXPECT_EQ(seen2.find_last_not_of(' ') + 1, strlen(c.row2));
    EXPECT_EQ(seen3.substr(0, strlen(c.row3)), c.row3);
  }
}

TEST_F(ColorsTest, UpperCaseDoesNothingLowerCaseOpens) {
  Run({C('M'), C('o'), Right});  // "M" ignored, so "o" is no top-menu key: nothing changes
  EXPECT_EQ(scheme.border, kDefaultScheme.border);
  Run({C('m'), C('o'), Right});
  EXPECT_EQ(scheme.border, kDefaultScheme.border + 1);
}

TEST_F(ColorsTest, ArrowsCycleOneToFifteen) {
  scheme.text = 1;
  Run({C('q'), C('t'), Left});
  EXPECT_EQ(scheme.text, 15);
  // Starts from the 15 that the run before wrote into scheme, so this is the wrap from 15 to 1.
  Run({C('q'), C('t'), Right});
  EXPECT_EQ(scheme.text, 1);
  scheme.text = 0;  // only a settings file holds such values
  Run({C('q'), C('t'), Left});
  EXPECT_EQ(scheme.text, 15);
  scheme.text = 40;
  Run({C('q'), C('t'), Right});
  EXPECT_EQ(scheme.text, 1);
}

TEST_F(ColorsTest, TextSlotRepaintsTheListAfterEveryKey) {
  scheme.text = 5;
  // Two steps take 5 to 7. "x" changes no colour but still counts as the third repaint, while the
  // closing Escapes add none.
  Run({C('q'), C('t'), Right, Right, C('x')});
  EXPECT_EQ(listRepaints, 3);
  EXPECT_EQ(textSeenByList, 7);  // written back before the repaint
  EXPECT_EQ(scheme.text, 7);
  EXPECT_EQ(counterRepaints, 0);
}

TEST_F(ColorsTest, StatusBrightCallsTheCounterRepaint) {
  Run({C('s'), C('b'), Right});
  EXPECT_EQ(counterRepaints, 1);
  EXPECT_EQ(scheme.statusBright, 1);  // 15 + 1 wraps to 1
}

TEST_F(ColorsTest, BorderRepaintsTheFrameButWritesBackOnlyLater) {
  scheme.border = 8;
  uint16_t seenDuring = 0;
  uint8_t frameColour = 0;
  {
    DialogThread dialog(scheme, {C('m'), C('o'), Right});
    CritSec lock;
    seenDuring = scheme.border;
    frameColour = ScreenCell(25, 40).attr & 0x0F;
  }
  // Unlike the text slot, the border shows its new colour on screen while the caller's record
  // still holds 8. The 9 arrives there by the time the dialog has ended.
  EXPECT_EQ(seenDuring, 8);
  EXPECT_EQ(frameColour, 9);
  EXPECT_EQ(ScreenCell(25, 40).ch, 0xCD);
  EXPECT_EQ(scheme.border, 9);
}

TEST_F(ColorsTest, ArrowSlotWritesAtTheSelectedRow) {
  Run({C('q'), C('a'), Right});
  EXPECT_EQ(ScreenCell(17, 3).ch, '>');  // position 3
  EXPECT_EQ(ScreenCell(17, 3).attr & 0x0F, 1);
}

TEST_F(ColorsTest, SlotPromptAndName) {
  scheme.mainBright = 12;
  scheme.mainDim = 11;
  std::string bar;
  uint8_t arrowColour, slashColour, nameColour;
  {
    DialogThread dialog(scheme, {C('q'), C('r')});
    CritSec lock;
    bar = ScreenRowText(2, 3, 61);
    // The bar starts in column 3 and "SET READY COLOR: " is 17 characters long, so the left arrow
    // is in column 20 and the slash in 21. The colour name starts 45 characters in, at column 48,
    // and is painted in the slot's own colour.
    arrowColour = ScreenCell(2, 20).attr & 0x0F;
    slashColour = ScreenCell(2, 21).attr & 0x0F;
    nameColour = ScreenCell(2, 48).attr & 0x0F;
  }
  EXPECT_EQ(bar, "SET READY COLOR: \x1B/\x1A, ESC-Exit      Current: White         ");
  EXPECT_EQ(arrowColour, 12);
  EXPECT_EQ(slashColour, 11);
  EXPECT_EQ(nameColour, 15);
}

TEST_F(ColorsTest, EscapeFromTheTopReturnsTheWorkingCopy) {
  // The first Esc only goes back to the Log menu, where "d" then opens Dim. One step up and one
  // step down give 10 and 8.
  Run({C('l'), C('b'), Right, Esc, C('d'), Left});  // Log slots change without a sign
  EXPECT_EQ(scheme.logBright, 10);
  EXPECT_EQ(scheme.logDim, 8);
  EXPECT_EQ(ScreenRowText(2, 3, 45), "COLORS: Main, Status, Log, Queue, ESC-Exit ");
}

}  // namespace
