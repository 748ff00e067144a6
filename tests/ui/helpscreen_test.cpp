#include "ui/helpscreen.h"

#include <gtest/gtest.h>

#include "platform/terminal.h"
#include "queue/schedulerstate.h"
#include "tests/ui/uitest.h"
#include "ui/editor.h"
#include "ui/fieldhelp.h"
#include "ui/keyloop.h"

namespace {

class HelpScreenTest : public UiTest {};

std::string Screen() {
  std::string rows;
  for (int r = 1; r <= 25; ++r)
    rows += ScreenRowText(r) + "\n";
  return rows;
}

TEST_F(HelpScreenTest, MainHelpFirstRows) {
  PaintHelpScreen("Tavrix/2 Help", MainHelpLines());
  EXPECT_EQ(ScreenRowText(1, 1, 16), " Tavrix/2 Help  ");
  EXPECT_EQ(ScreenRowText(2, 1, 50), " KEYS                                   STATES    ");
  EXPECT_EQ(ScreenRowText(3, 1, 70),
            " Up Down PgUp PgDn   move               Ready     waits for its time  ");
  EXPECT_EQ(ScreenRowText(25, 1, 24), " Press any key to return");
  std::string all = Screen();
  for (const char* text : {" l      the log      p  the sessions", "Ctrl-] returns to this screen",
                           "Tavrix.LOG log (/L)", "log [-n LINES] [-f]",
                           "MacroCHK  its macro check", "h  its runs", "history [NUMBER]"})
    EXPECT_NE(all.find(text), std::string::npos) << text;
  // All of it on the screen: nothing cut at the bottom or the right.
  EXPECT_LE(MainHelpLines().size(), 23u);
  for (const std::string& line : MainHelpLines())
    EXPECT_LE(line.size(), 80u) << line;
}

TEST_F(HelpScreenTest, FieldHelpOfMinutesAndOptions) {
  PaintHelpScreen(FieldHelpTitle(5), FieldHelpLines(5));
  EXPECT_EQ(ScreenRowText(1, 1, 15), " Help: Minutes ");
  EXPECT_EQ(ScreenRowText(2, 1, 17), " Values: 0 to 59 ");
  EXPECT_NE(Screen().find("field = \"*\" | item {\",\" item}"), std::string::npos);
  PaintHelpScreen(FieldHelpTitle(3), FieldHelpLines(3));
  EXPECT_EQ(ScreenRowText(1, 1, 15), " Help: Options ");
  std::string all = Screen();
  for (const char* sw : {"/PM /OS2 /VDM", "/FULL /WIND", "/NJ", "/NU:n", "/M:command", "/FG /BG"})
    EXPECT_NE(all.find(sw), std::string::npos) << sw;
  EXPECT_EQ(all.find("(not yet"), std::string::npos);
  for (int f = 1; f <= 15; ++f) {
    EXPECT_LE(FieldHelpLines(f).size(), 23u) << f;
    for (const std::string& line : FieldHelpLines(f))
      EXPECT_LE(line.size(), 80u) << f << line;
  }
}

// F1 in a text field and on a choice field: the help shows (on the terminal), any key returns,
// the form is as it was and typing goes on at the cursor.
TEST_F(HelpScreenTest, FieldHelpInTheFormLeavesItAsItWas) {
  CritSec lock;
  std::string shown;
  TerminalCapture(&shown);
  Load(1);
  scheduler.Select(1);
  constexpr Key Tab = PlainKey(9), F1 = ExtendedKey(59), AltS = ExtendedKey(31);
  Keys({Tab});
  Type("X");
  Keys({Tab, Tab, Tab});  // Minutes
  Type("1");
  Keys({F1, PlainKey('x')});
  Type("5");
  // Session Type is a choice field: F1 there, then a key (Up, read whole by the help), and the
  // field is still current.
  Keys({Tab, Tab, Tab, Tab, Tab, F1, ExtendedKey(72), PlainKey('v'), AltS});
  EditEntry(kCreate, FindQueue(1));
  TerminalCapture(nullptr);
  EXPECT_NE(ReadFile("Tavrix.DAT").find("15 * * * *  /VDM  X\r\n"), std::string::npos)
      << ReadFile("Tavrix.DAT");
  EXPECT_NE(shown.find("Help: Minutes"), std::string::npos);
  EXPECT_NE(shown.find("Help: Session Type"), std::string::npos);
  EXPECT_EQ(ScreenRowText(2, 3, 5), "INS");  // the form closed
}

// F1 on the main screen and back: the main screen is whole again.
TEST_F(HelpScreenTest, MainScreenAfterTheHelp) {
  CritSec lock;
  Load(3);
  PaintPage(scheduler.queueList().head);
  ShowSection(HelpBars);
  std::string before = Screen();
  Keys({ExtendedKey(72)});  // any key, an extended one too
  HandleKey(true, 59, scheduler.queueList().head);
  EXPECT_EQ(Screen(), before);
  EXPECT_FALSE(KbdKeyWaiting());
}

}  // namespace
