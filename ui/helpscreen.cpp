/*
 * Paints a page of help over the whole 25-row screen and waits for one key. ShowHelpScreen opens
 * the view, has the page painted and reads the key; on return the view closes and the screen
 * beneath comes back. Nothing scrolls, so a page has 23 rows for its lines.
 */
#include "ui/helpscreen.h"

#include <cstdio>

#include "common/colorscheme.h"
#include "platform/critsec.h"
#include "ui/fullview.h"

namespace {

constexpr int kFirstHelpRow = 2;
constexpr int kLastHelpRow = 24;

// Two columns: the left one 38 wide.
std::string Pair(const char* left, const char* right) {
  // The right text starts in column 41. The 38 is a minimum width: a longer left text is not cut
  // but pushes the right one out of line, and snprintf cuts the row at 95 characters.
  char row[96];
  snprintf(row, sizeof row, " %-38s %s", left, right);
  return row;
}

// A heading's first word is in capitals: " KEYS", " TVXCTL COMMANDS".
bool IsHeading(const std::string& line) {
  // Index 0 is the leading blank, so the letters tested are the second and third characters. "
  // KEYS" passes, " A  AUTO" and " F1" do not, and a line too short counts as plain.
  auto capital = [&](size_t i) { return i < line.size() && line[i] >= 'A' && line[i] <= 'Z'; };
  return capital(1) && capital(2);
}

}  // namespace

void PaintHelpScreen(const std::string& title, const std::vector<std::string>& lines) {
  {
    // Held over all the rows so that no other thread paints between them. PutRowText takes the
    // lock again inside, so it has to nest.
    CritSec lock;
    PutRowText(1, 1, " " + title, ViewAttr(colorScheme.mainBright));
    int row = kFirstHelpRow;
    for (const std::string& line : lines) {
      if (row > kLastHelpRow)
        break;
      bool heading = IsHeading(line);
      PutRowText(row++, 1, line, ViewAttr(heading ? colorScheme.infoBar : colorScheme.text));
    }
    // Blanks the rows a short page leaves, down to the one above the footer.
    while (row <= 24)
      PutRowText(row++, 1, "", ViewAttr(colorScheme.text));
    PutRowText(25, 1, " Press any key to return", ViewAttr(colorScheme.mainDim));
  }
}

void ShowHelpScreen(const std::string& title, const std::vector<std::string>& lines) {
  FullScreenView screen;
  if (!screen.IsOpen())
    return;
  PaintHelpScreen(title, lines);
  // Waits without a refresh, since the page is static. An extended key's scan code is read too, so
  // it is not left for the caller to take as a key.
  ReadViewKey();
}

std::vector<std::string> MainHelpLines() {
  // These 23 lines fill rows 2 to 24 exactly; one more would push the last off the page unseen.
  return {
      Pair("KEYS", "STATES"),
      Pair("Up Down PgUp PgDn   move", "Ready     waits for its time"),
      Pair("Home End            page's first, last", "Running   its program runs"),
      Pair("Ctrl-Home Ctrl-End  first, last entry", "Failed    its start failed"),
      Pair("Ins    create an entry here", "Skipped   not started until s again"),
      Pair("Del    delete it (Ready or Failed)", "MacroCHK  its macro check runs"),
      Pair("e      execute it now", "MARKS IN A ROW"),
      Pair("g      go to its session  h  its runs", "* before the session info: the type"),
      Pair("m      modify it    v  view it", "  is set by /PM, /OS2 or /VDM"),
      Pair("s      skip it, or not any more", "* before the program: not found"),
      Pair("t      terminate its session", "SESSION VIEW"),
      Pair("c      colours", "Ctrl-] returns to this screen"),
      Pair("l      the log      p  the sessions", "FILES (in the current directory)"),
      Pair("Alt-P  pause or resume the clock", "Tavrix.DAT schedule, Tavrix.AT jobs"),
      Pair("F1     this help", "Tavrix.LOG log (/L), Tavrix.INI colours"),
      Pair("Esc, Alt-X  leave Tavrix", "PLogW.TVX PATAdd.TVX PATKill.TVX pending"),
      Pair("", "Tavrix.NDA, Tavrix.NAT while rewritten"),
      Pair("", "Tavrix.OUT kept output of the runs"),
      " TVXCTL COMMANDS",
      "  ver   info [q|a|t] [--json]   set skip|release|start|stop NUMBER|all|TEXT",
      "  at DATE TIME [switches] program [arguments]   pause   resume   term",
      "  list [--json]   log [-n LINES] [-f]   output NUMBER [--run K] [--follow]",
      "  screen NUMBER   attach NUMBER   history [NUMBER] [-n RUNS] [--json]  --version",
  };
}

void ShowMainHelp() {
  ShowHelpScreen("Tavrix/2 Help", MainHelpLines());
}
