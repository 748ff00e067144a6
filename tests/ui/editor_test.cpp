/*
 * Checks the entry form, from the fields on the screen to the line saved in the data file.
 * BuildScheduleLine is tested alone with field texts; the other tests load a data file, queue
 * keys, run EditEntry and then look at Tavrix.DAT, the queue entries and the screen. Keys are
 * queued before the call because EditEntry returns only when the form closes. Where the open form
 * itself is looked at, EditEntry runs in a second thread.
 */
#include "ui/editor.h"

#include <gtest/gtest.h>

#include <thread>
#include "app/state.h"

#include "queue/schedulerstate.h"
#include "tests/ui/uitest.h"

namespace {

// AltS saves the form, or goes to a required field that is still empty; AltA leaves without
// saving.
constexpr Key AltS = ExtendedKey(31), AltA = ExtendedKey(30), Tab = PlainKey(9),
              Up = ExtendedKey(72);

// Sets fields by their number and leaves the others at their default. 2 is the program, 4 its
// path, 5 to 9 are the time fields, 10 the session type, 11 the notify text and 15 the /M: macro.
FormTexts Form(std::initializer_list<std::pair<int, std::string>> values) {
  FormTexts v;
  for (auto& [f, text] : values)
    v[f] = text;
  return v;
}

TEST(BuildScheduleLine, Lines) {
  EXPECT_EQ(
      BuildScheduleLine(
          Form({{2, "X.EXE"}, {4, "C:\\UTIL"}, {5, "0"}, {6, "12"}, {7, "*"}, {8, "*"}, {9, "*"}})),
      "0 12 * * *  C:\\UTIL\\X.EXE ");
  EXPECT_EQ(BuildScheduleLine(Form({{2, "X"},
                                    {5, "1"},
                                    {6, "2"},
                                    {7, "3"},
                                    {8, "4"},
                                    {9, "5"},
                                    {10, "/PM"},
                                    {11, "5"},
                                    {12, "/WIND"},
                                    {13, "/NJ"}})),
            "1 2 3 4 5  /PM /NU:5 /WIND /NJ  X ");
  // Yes in any of these spellings gives a bare /NU, and no or an empty text gives no option. Other
  // text is read as a number up to its first other character: "7x" gives 7 and "abc" gives 0.
  struct Notify {
    const char* text;
    const char* option;
  } notify[] = {{"y", "  /NU  "}, {"Yes", "  /NU  "},  {"n", "  "},
                {"", "  "},       {"7x", "  /NU:7  "}, {"abc", "  /NU:0  "}};
  for (const auto& n : notify) {
    std::string line = BuildScheduleLine(
        Form({{2, "X"}, {5, "*"}, {6, "*"}, {7, "*"}, {8, "*"}, {9, "*"}, {11, n.text}}));
    EXPECT_EQ(line, std::string("* * * * *") + n.option + "X ") << n.text;
  }
  EXPECT_EQ(BuildScheduleLine(Form(
                {{2, "X"}, {5, "*"}, {6, "*"}, {7, "*"}, {8, "*"}, {9, "*"}, {15, "check.sh"}})),
            "* * * * *  /M:check.sh  X ");
  EXPECT_EQ(BuildScheduleLine(
                Form({{2, "X"}, {4, "C:"}, {5, "*"}, {6, "*"}, {7, "*"}, {8, "*"}, {9, "*"}})),
            "* * * * *  C:X ");  // a drive alone keeps no backslash
}

class EditorTest : public UiTest {
 protected:
  // Takes the keys queued so far, so a test has to queue enough of them to close the form.
  QueueEntry* Run(int mode, QueueEntry* entry) { return EditEntry(mode, entry); }
};

TEST_F(EditorTest, CreateGoesToTheFirstEmptyRequiredField) {
  CritSec lock;
  Load(1);
  scheduler.Select(1);
  Keys({AltS});  // Program is empty: the cursor goes there
  Type("NEW.EXE");
  Keys({AltS});  // now Minutes
  Keys({AltS});  // still Minutes (empty); abort there
  Keys({AltA});
  Run(kCreate, FindQueue(1));
  // The form was aborted, so neither the queue nor the file may have the new entry.
  EXPECT_EQ(scheduler.queueList().count, 1);
  EXPECT_EQ(ReadFile("Tavrix.DAT"), "0 0 1 1 * P1.EXE\r\n");
  EXPECT_EQ(ScreenRowText(2, 3, 62).substr(0, 3), "INS");  // help bars back
}

TEST_F(EditorTest, CreateSavesInFrontOfTheSelectedEntry) {
  CritSec lock;
  Load(2);
  scheduler.Select(2);
  Type("a note");
  Keys({Tab});
  Type("NEW.EXE");
  Keys({Tab});
  Type("-v");
  Keys({Tab});
  Type("C:\\UTIL");
  // Minutes to weekday, each reached by a Tab from the field before; the first Tab leaves Path.
  for (const char* t : {"0", "12", "", "", ""}) {  // the empty ones become "*"
    Keys({Tab});
    Type(t);
  }
  Keys({Tab, PlainKey('v'), PlainKey('y'), AltS});  // a choice moves on by itself
  QueueEntry* now = Run(kCreate, FindQueue(2));
  // The note goes on a line of its own before the entry, and both stand in front of P2, the
  // selected entry.
  EXPECT_EQ(ReadFile("Tavrix.DAT"),
            "0 0 1 1 * P1.EXE\r\n#$ a note\r\n0 12 * * *  /VDM /NU  C:\\UTIL\\NEW.EXE -v\r\n"
            "0 0 1 1 * P2.EXE\r\n");
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->program, "NEW.EXE");
  // The new entry takes number 2 and P2 moves up to 3, so the returned pointer must be the new
  // entry and not the one passed in.
  EXPECT_EQ(now->queueNo, 2);
  EXPECT_EQ(FindQueue(3)->program, "P2.EXE");
  EXPECT_EQ(scheduler.queueList().count, 3);
  EXPECT_EQ(scheduler.queueList().entryCount[VDM - 1], 1);
  EXPECT_EQ(now->comment(), "a note");
  EXPECT_FALSE(scheduler.screenBusy());
  EXPECT_EQ(ScreenRowText(16, 5, 7), "002");
}

TEST_F(EditorTest, ModifyWithoutTouchingKeepsTheLine) {
  CritSec lock;
  LoadText(
      "#$ keep me\r\n5 6 7 8 1-5 /PM /NU:3 /WIND- /NJ /FG /M:Check.sh C:\\bin\\X.EXE a b\r\n"
      "0 0 1 1 * C:\\ROOT.EXE\r\n0 0 1 1 * C:REL.EXE\r\n");
  scheduler.Select(1);
  Keys({AltS});
  QueueEntry* e = Run(kModify, FindQueue(1));
  // A save writes the entry's line anew, with two blanks around the options, and leaves other
  // lines as they are. Entries 2 and 3 therefore still have one blank here, and two after the loop
  // below has saved them.
  EXPECT_EQ(
      ReadFile("Tavrix.DAT"),
      "#$ keep me\r\n5 6 7 8 1-5  /PM /NU:3 /WIND- /NJ /FG /M:Check.sh  C:\\bin\\X.EXE a b\r\n"
      "0 0 1 1 * C:\\ROOT.EXE\r\n0 0 1 1 * C:REL.EXE\r\n");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->macro(), "Check.sh");
  EXPECT_EQ(e->minimized, 1);
  EXPECT_EQ(e->state, Ready);
  for (int n : {2, 3}) {  // the root directory and a drive alone survive a save
    scheduler.Select(static_cast<int16_t>(n));
    Keys({AltS});
    Run(kModify, FindQueue(static_cast<uint16_t>(n)));
  }
  std::string dat = ReadFile("Tavrix.DAT");
  EXPECT_NE(dat.find("0 0 1 1 *  C:\\ROOT.EXE\r\n"), std::string::npos) << dat;
  EXPECT_NE(dat.find("0 0 1 1 *  C:REL.EXE\r\n"), std::string::npos) << dat;
}

TEST_F(EditorTest, ModifyChangesTypeCounters) {
  CritSec lock;
  LoadText("0 0 1 1 * /PM X.EXE\r\n");
  scheduler.Select(1);
  // The form opens on Comment, field 1, so nine Tabs lead to field 10.
  for (int i = 0; i < 9; ++i)
    Keys({Tab});  // to Session Type
  Keys({PlainKey('V'), AltS});
  Run(kModify, FindQueue(1));
  // The counts per type are indexed by type less one. Changing the type must take the entry out of
  // one count and add it to the other.
  EXPECT_EQ(scheduler.queueList().entryCount[PM - 1], 0);
  EXPECT_EQ(scheduler.queueList().entryCount[VDM - 1], 1);
  EXPECT_EQ(FindQueue(1)->sessionType, VDM);
}

TEST_F(EditorTest, AbortedModifyLeavesTheEntryReady) {
  CritSec lock;
  Load(1);
  QueueEntry* e = FindQueue(1);
  // A failed entry shows that opening it for a change resets its state even when the change is
  // given up.
  e->state = Failed;
  e->skip = 0;
  Keys({Up, AltA});  // Up from Comment wraps to Macro, then abort
  EXPECT_EQ(Run(kModify, e), e);
  EXPECT_EQ(e->state, Ready);
  EXPECT_EQ(ReadFile("Tavrix.DAT"), "0 0 1 1 * P1.EXE\r\n");
}

TEST_F(EditorTest, RunningEntryCannotBeModifiedButViewed) {
  CritSec lock;
  Load(1);
  QueueEntry* e = FindQueue(1);
  e->state = Running;
  // No keys are queued: for a running entry the call has to return by itself, with the state
  // untouched.
  EXPECT_EQ(Run(kModify, e), e);
  EXPECT_FALSE(scheduler.screenBusy());
  EXPECT_EQ(e->state, Running);
  ScreenReset();
  Keys({ExtendedKey(80)});  // any key, an arrow too, closes the view
  Run(kView, e);
  EXPECT_EQ(e->state, Running);
  // The view must have taken its key, or the next reader would get it.
  EXPECT_FALSE(KbdKeyWaiting());
}

TEST_F(EditorTest, FormWhileOpen) {
  LoadText("0 8 * * 1-5 /NU /FG A.EXE\r\n");
  {
    // Held only for the selection. If this thread kept it until the join, the other one could
    // never open the form.
    CritSec lock;
    scheduler.Select(1);
  }
  std::string row22, row23, row16, prompt;
  std::thread t([&] {
    CritSec lock;
    Run(kView, FindQueue(1));
  });
  // Once the reader waits for a key the form is fully drawn, so the rows can be read.
  EXPECT_TRUE(WaitUntil(KbdReaderIdle));
  {
    // This thread gets the lock while the view is open, which works only because the lock is given
    // up during the wait for a key.
    CritSec lock;
    prompt = ScreenRowText(2, 3, 40);
    row16 = ScreenRowText(16, 3, 20);
    row22 = ScreenRowText(22, 3, 60);
    row23 = ScreenRowText(23, 3, 60);
  }
  KbdInject(PlainKey('x'));
  t.join();
  EXPECT_EQ(prompt, "VIEW: Press any key to continue...    ");
  EXPECT_EQ(row16, "Path    :         ");
  // The line names neither a session type nor /NJ, so the form shows AUTO and Jumpable.
  EXPECT_EQ(row22, "Session Type : AUTO         Jumpable : Jumpable" + std::string(11, ' '));
  EXPECT_EQ(row23, "Notify User  : Y            Fg/Bg    : FG" + std::string(17, ' '));
}

}  // namespace

namespace {

TEST_F(EditorTest, LeadingBlanksOfALineAreNoFields) {
  CritSec lock;
  LoadText("   5 6 * * *   X.EXE\r\n");
  scheduler.Select(1);
  // One AltS is enough to save, which shows that 5 and 6 arrived in Minutes and Hours and that no
  // field was left empty.
  Keys({AltS});
  Run(kModify, FindQueue(1));
  EXPECT_EQ(ReadFile("Tavrix.DAT"), "5 6 * * *  X.EXE\r\n");
}

// Cron's spellings come back from the form as they went in: the fields split at tabs too, and
// an @ word stands alone for all five.
TEST_F(EditorTest, CronSpelledLinesKeepTheirFields) {
  CritSec lock;
  LoadText("*/15\t9-17\t*\tjan-jun\tmon-fri\tX.EXE a\r\n@daily /NU Y.EXE\r\n");
  for (int n : {1, 2}) {
    scheduler.Select(static_cast<int16_t>(n));
    Keys({AltS});
    Run(kModify, FindQueue(static_cast<uint16_t>(n)));
  }
  EXPECT_EQ(ReadFile("Tavrix.DAT"),
            "*/15 9-17 * jan-jun mon-fri  X.EXE a\r\n@daily  /NU  Y.EXE\r\n");
  EXPECT_EQ(FindQueue(2)->notifyUser, 1);
  ASSERT_TRUE(FindQueue(2)->minutes());
  // @daily comes due at a single minute of the hour.
  EXPECT_EQ(FindQueue(2)->minutes().size(), 1u);
  // A field beside an @ word is refused aloud; the form stays open there.
  scheduler.Select(2);
  // From Comment, field 1, five Tabs reach field 6.
  for (int i = 0; i < 5; ++i)
    Keys({Tab});  // to Hours
  Type("5");
  // AltS is refused here, so AltA is needed to close the form; the saved line must be unchanged.
  Keys({AltS, AltA});
  Run(kModify, FindQueue(2));
  EXPECT_NE(ReadFile("Tavrix.DAT").find("@daily  /NU  Y.EXE\r\n"), std::string::npos);
  std::string screen;
  // The note may stand in any row, so all 25 are searched.
  for (int row = 1; row <= 25; ++row)
    screen += ScreenRowText(row) + "\n";
  EXPECT_NE(screen.find("NOTE: @daily stands for all 5 fields!"), std::string::npos) << screen;
}

// UTF-8 texts: typed a byte at a time as a terminal sends them, shown as their characters with
// the cursor counting columns, and written to the data file unchanged.
TEST_F(EditorTest, Utf8CommentAndProgram) {
  const std::string comment = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // café 日本
  const std::string program = "\xC3\xA9t\xC3\xA9.sh";                  // été.sh
  Load(1);
  {
    CritSec lock;
    scheduler.Select(1);
  }
  Type(comment);
  Keys({Tab});
  Type(program);
  std::string row13, row14;
  int cursorCol = 0;
  std::thread t([&] {
    CritSec lock;
    Run(kCreate, FindQueue(1));
  });
  EXPECT_TRUE(WaitUntil(KbdReaderIdle));
  {
    CritSec lock;
    row13 = ScreenRowGlyphs(13, 3, 30);
    row14 = ScreenRowGlyphs(14, 3, 30);
    cursorCol = ConWhereX();
  }
  // Three Tabs go from Program past arguments and Path to Minutes.
  Keys({Tab, Tab, Tab});
  Type("5");
  // Four presses fill the fields from Hours to weekday, one each, and the fifth saves.
  Keys({AltS, AltS, AltS, AltS, AltS});  // each empty time field in turn becomes "*"
  t.join();
  // The rows cover 28 columns: 10 for the label, 9 for the text, as 日 and 本 take two columns each,
  // and 9 blanks.
  EXPECT_EQ(row13, "Comment : café 日本" + std::string(9, ' '));
  EXPECT_EQ(row14, "Program : été.sh" + std::string(12, ' '));
  // The field starts in column 13 and été.sh is 6 columns wide, so the cursor is at 19; counting
  // its 8 bytes would give 21.
  EXPECT_EQ(cursorCol, 19);
  EXPECT_EQ(ReadFile("Tavrix.DAT"),
            "#$ " + comment + "\r\n5 * * * *  " + program + "\r\n0 0 1 1 * P1.EXE\r\n");
  // The list pads by columns too: 6 for the name and 2 blanks fill the 8 columns read here.
  EXPECT_EQ(ScreenRowGlyphs(15, 24, 31), "été.sh  ");
}

}  // namespace
