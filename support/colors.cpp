// The colour settings dialog on rows 2 and 3 of the main screen: a top menu, four sub-menus and
// a slot per colour, changed with Left and Right on the live screen. Letters count only in lower
// case (codes up to 90 are ignored; above, 32 is taken off before comparing). Escape goes one
// level up; from the top menu it ends the dialog, which then hands its working copy back.
#include <cstring>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/support_api.h"
#include "support/frame.h"

namespace {

// What is redrawn after each key in a colour slot, so that the new value shows at once.
enum AfterStep {
  kRepaintFrame,
  kPromptAgain,
  kRepaintId,
  kNothing,
  kRepaintDate,
  kRepaintCounters,
  kRepaintLabels,
  kDrawArrow,
  kRepaintHeader,
  kRepaintList,
};

struct Slot {
  char key;  // upper case
  uint16_t ColorScheme::*field;
  const char* name;
  // Copies the working scheme to the caller's before the repaint. The slots repainted through the
  // caller's callbacks all set it, since those are handed no colours.
  bool writeBack;
  AfterStep after;
};

struct Piece {
  int col;
  const char* text;
};

// The rows are painted dim from column 3, with a blank wherever a bright piece goes. In the main
// menu's row2 the "B" of "B rder" lands on column 14, and the piece {15, "o"} fills the gap after
// it. Moving a word means moving its pieces too.
struct Menu {
  char key;
  const char* row2;
  std::vector<Piece> bright2;
  const char* row3;
  std::vector<Piece> bright3;
  std::vector<Slot> slots;
};

// A slot answers to the letter shown bright, which is not always the word's first: border takes O
// because bright has B, and running takes U because ready has R. Keys have to be unique within a
// menu.
const Menu kMenus[] = {
    {'M',
     "           B rder,  right,  im,  D, I L,    -Exit",
     {{3, "SET COLOR:"}, {15, "o"}, {22, "B"}, {30, "D"}, {35, "I"}, {40, "P"}, {44, "ESC"}},
     nullptr,
     {},
     {{'O', &ColorScheme::border, "BORDER", false, kRepaintFrame},
      {'B', &ColorScheme::mainBright, "BRIGHT", true, kPromptAgain},
      {'D', &ColorScheme::mainDim, "DIM", true, kPromptAgain},
      {'I', &ColorScheme::id, "ID", false, kRepaintId},
      {'P', &ColorScheme::ipl, "IPL", false, kNothing}}},
    {'S',
     "           D te,  right,  im,    -Exit",
     {{3, "SET COLOR:"}, {15, "a"}, {20, "B"}, {28, "D"}, {33, "ESC"}},
     nullptr,
     {},
     {{'A', &ColorScheme::date, "DATE", true, kRepaintDate},
      {'B', &ColorScheme::statusBright, "BRIGHT", true, kRepaintCounters},
      {'D', &ColorScheme::statusDim, "DIM", false, kRepaintLabels}}},
    {'L',
     "            right,  im,    -Exit",
     {{3, "SET COLOR:"}, {14, "B"}, {22, "D"}, {27, "ESC"}},
     nullptr,
     {},
     {{'B', &ColorScheme::logBright, "BRIGHT", false, kNothing},
      {'D', &ColorScheme::logDim, "DIM", false, kNothing}}},
    {'Q',
     "            rrow,  nfoBar,  ext,  eady, R nning,  ailed,",
     {{3, "SET COLOR: A"}, {21, "I"}, {30, "T"}, {36, "R"}, {44, "u"}, {52, "F"}},
     "            kipped,  acroCHK,    -Exit",
     {{14, "S"}, {23, "M"}, {33, "ESC"}},
     {{'A', &ColorScheme::arrow, "ARROW", true, kDrawArrow},
      {'I', &ColorScheme::infoBar, "INFOBAR", true, kRepaintHeader},
      {'T', &ColorScheme::text, "TEXT", true, kRepaintList},
      {'R', &ColorScheme::ready, "READY", true, kRepaintList},
      {'U', &ColorScheme::running, "RUNNING", true, kRepaintList},
      {'F', &ColorScheme::failed, "FAILED", true, kRepaintList},
      {'S', &ColorScheme::skipped, "SKIPPED", true, kRepaintList},
      {'M', &ColorScheme::macroChk, "MACROCHK", true, kRepaintList}}},
};

// Changes go into work; the caller's scheme sees them only through WriteBack.
struct Dialog {
  RepaintFn counterRepaint;
  RepaintFn listRepaint;
  ColorScheme* caller;
  ColorScheme work;
  char version[5];
  int16_t position;
};

// Sixty blanks from column 3 reach column 62, so the frame's lines at columns 1 and 64 stay whole.
void BlankBars() {
  ConTextColor(15);
  ConGotoXY(3, 2);
  ConPrintf("%60s", "");
  ConGotoXY(3, 3);
  ConPrintf("%60s", "");
}

void Write(int col, int row, uint16_t color, const char* text) {
  ConTextColor(color);
  ConGotoXY(col, row);
  ConPuts(text);
}

void PaintLine(const Dialog& d,
               const char* row2,
               const std::vector<Piece>& bright2,
               const char* row3,
               const std::vector<Piece>& bright3) {
  // Order matters: blanks first, then the dim row, then the bright pieces over its gaps.
  BlankBars();
  Write(3, 2, d.work.mainDim, row2);
  for (const Piece& p : bright2)
    Write(p.col, 2, d.work.mainBright, p.text);
  if (row3)
    Write(3, 3, d.work.mainDim, row3);
  for (const Piece& p : bright3)
    Write(p.col, 3, d.work.mainBright, p.text);
}

void PaintTopMenu(const Dialog& d) {
  PaintLine(d, "         ain,  tatus,  og,  ueue,    -Exit",
            {{3, "COLORS:"}, {11, "M"}, {17, "S"}, {25, "L"}, {30, "Q"}, {37, "ESC"}}, nullptr, {});
}

void PaintMenu(const Dialog& d, const Menu& m) {
  PaintLine(d, m.row2, m.bright2, m.row3, m.bright3);
}

// The longest name, MACROCHK, makes a label of 20 characters, so the key help runs from column 23
// to 35 and stays clear of "Current:" at 39.
void PaintPrompt(const Dialog& d, const Slot& s) {
  BlankBars();
  std::string label = std::string("SET ") + s.name + " COLOR: ";
  Write(3, 2, d.work.mainBright, label.c_str());
  // 0x1B and 0x1A are the left and right arrows of code page 437.
  ConPutch(0x1B);
  ConTextColor(d.work.mainDim);
  ConPutch('/');
  ConTextColor(d.work.mainBright);
  ConPutch(0x1A);
  ConTextColor(d.work.mainDim);
  ConPuts(", ");
  ConTextColor(d.work.mainBright);
  ConPuts("ESC");
  ConTextColor(d.work.mainDim);
  ConPuts("-Exit");
  Write(39, 2, d.work.mainBright, "Current:");
}

// Copies the whole scheme, so earlier changes in slots without writeBack go along.
void WriteBack(Dialog& d) {
  *d.caller = d.work;
}

// A key of the menus: 0 for one to ignore, 27 for Escape, else the upper-case letter.
int MenuKey() {
  int key = ConGetKey();
  if (key == 27)
    return 27;
  if (key == 0) {
    // An extended key arrives as 0 and then its scan code. The second half is read and dropped
    // here, or it would be taken for a letter on the next call.
    ConGetKey();
    return 0;
  }
  // A typed "m" is 109 and becomes 77, "M"; a typed "M" is 77 already and is ignored.
  return key <= 90 ? 0 : key - 32;
}

// One colour value stepped: Left and Right cycle through 1 to 15; a value outside it (only
// from a settings file) steps to the nearer end of the cycle.
uint16_t Step(uint16_t value, int key) {
  // 75 and 77 are the scan codes of Left and Right. Left takes 2 to 1, and both 1 and 20 to 15;
  // Right takes 15 and 20 to 1.
  if (key == 75)
    return (value >= 2 && value <= 15) ? value - 1 : 15;
  if (key == 77)
    return (value >= 1 && value <= 14) ? value + 1 : 1;
  return value;
}

void After(Dialog& d, const Slot& s) {
  // This has to come before the switch: a callback that paints from the caller's scheme would
  // otherwise show the previous colour.
  if (s.writeBack)
    WriteBack(d);
  switch (s.after) {
    case kRepaintFrame:
      PaintFrameLines(d.work);
      break;
    case kPromptAgain:
      // The prompt itself is painted in the two main colours, so painting it again shows the
      // change. It also wipes the colour's name, which RunSlot writes again on its next round.
      PaintPrompt(d, s);
      break;
    case kRepaintId:
      PaintIdPanel(d.work, d.version);
      break;
    case kNothing:
      break;
    case kRepaintDate:
      PaintDateAndTime(d.work);
      break;
    case kRepaintCounters:
      d.counterRepaint();
      break;
    case kRepaintLabels:
      PaintCounterLabels(d.work);
      break;
    case kDrawArrow:
      // Position 1 is row 15, the first row under the rule that closes the column header.
      Write(3, 14 + d.position, d.work.arrow, ">");
      break;
    case kRepaintHeader:
      PaintColumnHeader(d.work);
      break;
    case kRepaintList:
      d.listRepaint();
      break;
  }
}

void RunSlot(Dialog& d, const Menu& menu, const Slot& s) {
  PaintPrompt(d, s);
  bool showsName = menu.key != 'L';
  // A reference into the working scheme, so that After already paints with the stepped value.
  uint16_t& value = d.work.*(s.field);
  for (;;) {
    if (showsName) {
      ConTextColor(value);
      ConGotoXY(48, 2);
      // The low four bits pick the name, so 20 shows the name of 4. Padding to 14 wipes the rest
      // of a longer name before it.
      ConPrintf("%-14s", ColorName(value & 0x0F));
    }
    int key = ConGetKey();
    if (key == 27)
      return;
    if (key == 0)
      key = ConGetKey();
    // Unlike in MenuKey, the scan code after a 0 is used here. A key that steps nothing leaves the
    // value as it is, but After still runs.
    value = Step(value, key);
    After(d, s);
  }
}

void RunMenu(Dialog& d, const Menu& menu) {
  PaintMenu(d, menu);
  for (;;) {
    int key = MenuKey();
    if (key == 27)
      return;
    for (const Slot& s : menu.slots) {
      if (s.key != key)
        continue;
      RunSlot(d, menu, s);
      // The prompt has overwritten rows 2 and 3, so the menu is painted again once the slot is
      // left.
      PaintMenu(d, menu);
    }
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void Colors(RepaintFn counterRepaint,
                                                              RepaintFn listRepaint,
                                                              ColorScheme* scheme,
                                                              const char* version,
                                                              int16_t position) {
  Dialog d{counterRepaint, listRepaint, scheme, *scheme, {}, position};
  // The array starts zeroed and at most four characters are copied, so the text stays terminated;
  // a longer version is cut.
  strncpy(d.version, version ? version : "", sizeof d.version - 1);
  PaintTopMenu(d);
  for (;;) {
    int key = MenuKey();
    if (key == 27)
      break;
    for (const Menu& m : kMenus) {
      if (m.key != key)
        continue;
      RunMenu(d, m);
      PaintTopMenu(d);
    }
  }
  // Slots without writeBack, such as the border, may reach the caller only here.
  WriteBack(d);
}
