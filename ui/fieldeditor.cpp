#include "ui/fieldeditor.h"

#include "common/console.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct Field {
  std::string& text;
  int max;
  int col, row;  // of the first character
  int c = 0;
  bool insert = false;

  int n() const { return static_cast<int>(text.size()); }
  void Place() { ConGotoXY(col + c, row); }
  // Shows the text from position from on, and blanks behind it.
  void ShowFrom(int from, int blanks) {
    ConGotoXY(col + from, row);
    ConPuts(text.substr(static_cast<size_t>(from)));
    for (int i = 0; i < blanks; ++i) ConPutch(' ');
    Place();
  }
  void Type(char ch) {
    if (c == max || (insert && c < n() && n() == max)) return;
    if (!insert || c == n()) {
      if (c == n()) text += ch;
      else text[static_cast<size_t>(c)] = ch;
    } else {
      text.insert(static_cast<size_t>(c), 1, ch);
    }
    ShowFrom(c, 0);
    ++c;
    Place();
  }
  void EraseBefore() {
    if (c == 0) return;
    text.erase(static_cast<size_t>(--c), 1);
    ShowFrom(c, 1);
  }
};

}  // namespace

int EditField(std::string& text, int maximum, int& exitCode, const std::function<void()>& help) {
  Field f{text, maximum, ConWhereX(), ConWhereY()};
  if (f.n() > maximum) text.resize(static_cast<size_t>(maximum));
  ConShowCursor();
  for (exitCode = -1; exitCode < 0;) {
    int ch = ConGetKey();
    if (ch != 0) {
      switch (ch) {
        case 8: f.EraseBefore(); break;
        case 27:
          if (f.n() > 0) {
            int n = f.n();
            text.clear();
            f.c = 0;
            f.ShowFrom(0, n + 1);
          }
          break;
        case 13:
        case 9: exitCode = kNextField; break;
        default:
          if (ch >= 32) f.Type(static_cast<char>(ch));
      }
      continue;
    }
    switch (ConGetKey()) {
      case 83:  // Del
        if (f.c < f.n()) {
          text.erase(static_cast<size_t>(f.c), 1);
          f.ShowFrom(f.c, 1);
        }
        break;
      case 75:  // Left
        if (f.c > 0) --f.c, f.Place();
        break;
      case 77:  // Right
        if (f.c < f.n() && f.c < f.max) ++f.c, f.Place();
        break;
      case 71: f.c = 0, f.Place(); break;       // Home
      case 79: f.c = f.n(), f.Place(); break;   // End
      case 115:                                 // Ctrl-Left: to the blank before the word
        if (f.c > 0) --f.c;
        while (f.c > 0 && f.c < f.n() && IsSpace(text[f.c])) --f.c;
        while (f.c > 0 && (f.c >= f.n() || !IsSpace(text[f.c]))) --f.c;
        f.Place();
        break;
      case 116:  // Ctrl-Right: to the blank after the word
        if (f.c < f.n()) ++f.c;
        while (f.c < f.n() && IsSpace(text[f.c])) ++f.c;
        while (f.c < f.n() && !IsSpace(text[f.c])) ++f.c;
        f.Place();
        break;
      case 117: {  // Ctrl-End
        int gone = f.n() - f.c;
        text.resize(static_cast<size_t>(f.c));
        f.ShowFrom(f.c, gone);
        break;
      }
      case 119:  // Ctrl-Home
        while (f.c > 0) f.EraseBefore();
        break;
      case 82: f.insert = !f.insert; break;
      case 80: exitCode = kNextField; break;
      case 72: exitCode = kPreviousField; break;
      case 31:
      case 68: exitCode = kSaveForm; break;
      case 30: exitCode = kAbortForm; break;
      case 59:  // F1
        if (!help) break;
        help();
        f.Place();
        ConShowCursor();
        break;
      default: break;
    }
  }
  ConHideCursor();
  return f.n();
}
