#include "ui/fieldeditor.h"

#include "common/console.h"
#include "common/usertext.h"
#include "platform/scancodes.h"

namespace {

bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool IsContinuation(int ch) {
  return ch >= 0x80 && ch <= 0xBF;
}

struct Key2 {
  int ch, scan;  // scan only when ch is 0
};

// The field's text is edited a character at a time, where a character is a unit of the user's
// text (a UTF-8 sequence or a lone byte): the cursor c is a byte offset that always stands at
// the start of one, the maximum counts bytes, and the screen column counts cells.
struct Field {
  std::string& text;
  size_t max;
  int col, row;  // of the first character
  size_t c = 0;
  bool insert = false;
  int shownCells = UserTextCells(text);
  bool held = false;  // a key read ahead while gathering a typed character
  Key2 heldKey{};

  size_t n() const { return text.size(); }
  size_t Next(size_t pos) const { return pos + UserUnitAt(text, pos).bytes; }
  size_t Prev(size_t pos) const {
    size_t start = 0;
    for (size_t p = 0; p < pos; p = Next(p))
      start = p;
    return start;
  }
  // The first start of a character at or after pos (an edit may have joined bytes into one).
  size_t Snap(size_t pos) const {
    size_t p = 0;
    while (p < pos && p < n())
      p = Next(p);
    return p;
  }
  void Place() { ConGotoXY(col + UserTextCells(std::string_view(text).substr(0, c)), row); }
  // Shows the text again; the screen sends only the cells that changed.
  void Redraw(int extraBlanks = 0) {
    ConGotoXY(col, row);
    ConPutsUser(text);
    int cells = UserTextCells(text);
    for (int i = cells; i < shownCells + extraBlanks; ++i)
      ConPutch(' ');
    shownCells = cells;
    Place();
  }
  Key2 Read() {
    if (held) {
      held = false;
      return heldKey;
    }
    int ch = ConGetKey();
    return Key2{ch, ch == 0 ? ConGetKey() : 0};
  }
  // A typed byte and the rest of its UTF-8 sequence, which the terminal sends with it.
  std::string Gather(int lead) {
    std::string typed(1, static_cast<char>(lead));
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    while (typed.size() < length && ConKeyWaiting()) {
      Key2 next = Read();
      if (!IsContinuation(next.ch)) {
        held = true;
        heldKey = next;
        break;
      }
      typed += static_cast<char>(next.ch);
    }
    return typed;
  }
  void Type(const std::string& unit) {
    if (c >= max)
      return;
    if (!insert || c == n()) {
      size_t old = c < n() ? Next(c) - c : 0;
      if (n() - old + unit.size() > max)
        return;
      text.replace(c, old, unit);
    } else {
      if (n() + unit.size() > max)
        return;
      text.insert(c, unit);
    }
    c = Snap(c + unit.size());
    Redraw();
  }
  void EraseBefore() {
    if (c == 0)
      return;
    size_t p = Prev(c);
    text.erase(p, c - p);
    c = Snap(p);
    Redraw();
  }
};

// A character key: edits the text, or ends the field (exitCode) on Enter and Tab.
void CharacterKey(Field& f, int ch, int& exitCode) {
  switch (ch) {
    case 8:
      f.EraseBefore();
      break;
    case 27:
      if (f.n() > 0) {
        f.text.clear();
        f.c = 0;
        f.Redraw(1);
      }
      break;
    case 13:
    case 9:
      exitCode = kNextField;
      break;
    default:
      if (ch >= 32) {
        std::string typed = f.Gather(ch);
        for (size_t pos = 0; pos < typed.size();) {
          size_t bytes = UserUnitAt(typed, pos).bytes;
          f.Type(typed.substr(pos, bytes));
          pos += bytes;
        }
      }
  }
}

// An extended key: moves the cursor, edits, or ends the field or the form (exitCode).
void ExtendedKey(Field& f, int scan, int& exitCode, const std::function<void()>& help) {
  std::string& text = f.text;
  switch (scan) {
    case kDel:
      if (f.c < f.n()) {
        text.erase(f.c, f.Next(f.c) - f.c);
        f.c = f.Snap(f.c);
        f.Redraw();
      }
      break;
    case kLeft:
      if (f.c > 0)
        f.c = f.Prev(f.c), f.Place();
      break;
    case kRight:
      if (f.c < f.n() && f.c < f.max)
        f.c = f.Next(f.c), f.Place();
      break;
    case kHome:
      f.c = 0, f.Place();
      break;
    case kEnd:
      f.c = f.n(), f.Place();
      break;
    case kCtrlLeft:  // to the blank before the word
      if (f.c > 0)
        f.c = f.Prev(f.c);
      while (f.c > 0 && f.c < f.n() && IsSpace(text[f.c]))
        f.c = f.Prev(f.c);
      while (f.c > 0 && (f.c >= f.n() || !IsSpace(text[f.c])))
        f.c = f.Prev(f.c);
      f.Place();
      break;
    case kCtrlRight:  // to the blank after the word
      if (f.c < f.n())
        f.c = f.Next(f.c);
      while (f.c < f.n() && IsSpace(text[f.c]))
        f.c = f.Next(f.c);
      while (f.c < f.n() && !IsSpace(text[f.c]))
        f.c = f.Next(f.c);
      f.Place();
      break;
    case kCtrlEnd:
      text.resize(f.c);
      f.Redraw();
      break;
    case kCtrlHome:
      while (f.c > 0)
        f.EraseBefore();
      break;
    case kIns:
      f.insert = !f.insert;
      break;
    case kDown:
      exitCode = kNextField;
      break;
    case kUp:
      exitCode = kPreviousField;
      break;
    case kAltS:
    case kF10:
      exitCode = kSaveForm;
      break;
    case kAltA:
      exitCode = kAbortForm;
      break;
    case kF1:
      if (!help)
        break;
      help();
      f.Place();
      ConShowCursor();
      break;
    default:
      break;
  }
}

}  // namespace

int EditField(std::string& text, int maximum, int& exitCode, const std::function<void()>& help) {
  Field f{text, static_cast<size_t>(maximum), ConWhereX(), ConWhereY()};
  if (f.n() > f.max) {
    size_t keep = 0;
    while (keep < f.n() && f.Next(keep) <= f.max)
      keep = f.Next(keep);
    text.resize(keep);
  }
  ConShowCursor();
  for (exitCode = -1; exitCode < 0;) {
    Key2 key = f.Read();
    if (key.ch != 0) {
      CharacterKey(f, key.ch, exitCode);
    } else {
      ExtendedKey(f, key.scan, exitCode, help);
    }
  }
  ConHideCursor();
  return static_cast<int>(f.n());
}
