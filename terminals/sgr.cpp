/*
 * Applies one SGR control sequence to a pen, the colours and attributes kept from one sequence to
 * the next. The flat parameter list is first cut into groups, one per semicolon-separated
 * parameter with its colon sub-parameters, and the groups are then taken from left to right, so
 * later ones override earlier ones. A colour may come as one colon group or be spread over several
 * plain groups, which are then consumed together. The groups only point into the sequence, so it
 * must outlive them.
 */
#include "terminals/sgr.h"

#include <array>

namespace {

// A parameter (-1 when empty) and its sub-parameters, where the sequence holds them.
struct Group {
  const int* values;
  size_t count;
  size_t size() const { return count; }
  int operator[](size_t i) const { return values[i]; }
};

// The groups of a sequence, as many as it may hold parameters; made for every SGR, so kept
// off the heap.
struct Groups {
  std::array<Group, SequenceParser::kMostParams> at;
  size_t count = 0;
  size_t size() const { return count; }
  const Group& operator[](size_t i) const { return at[i]; }
};

// Static, because a Group keeps a pointer to it after GroupsOf has returned.
constexpr int kEmpty[] = {-1};

// A parameter opens a new group unless a colon precedes it: 4:3;31 gives {4, 3} and {31}.
// Parameters beyond the array's room are dropped.
Groups GroupsOf(const ControlSequence& sgr) {
  Groups groups;
  for (size_t i = 0; i < sgr.params.size(); ++i) {
    if (i == 0 || sgr.separators[i - 1] == ';') {
      if (groups.count == groups.at.size())
        break;
      groups.at[groups.count++] = Group{&sgr.params[i], 0};
    }
    ++groups.at[groups.count - 1].count;
  }
  if (groups.count == 0)
    groups.at[groups.count++] = Group{kEmpty, 1};  // CSI m is SGR 0
  return groups;
}

// An empty parameter, held as -1, counts as 0, so CSI ;1m resets the pen and then sets bold.
int Value(int v) {
  return v < 0 ? 0 : v;
}

TermColor Indexed(int index) {
  if (index > 255)
    return TermColor{};  // out of range: the default, as tmux takes it
  return TermColor{TermColor::kIndexed, static_cast<uint8_t>(index)};
}

TermColor Rgb(int r, int g, int b) {
  // Clamped before the cast, which would otherwise wrap: 300 becomes 255, not 44.
  auto channel = [](int v) { return static_cast<uint8_t>(v > 255 ? 255 : Value(v)); };
  return TermColor{TermColor::kRgb, 0, channel(r), channel(g), channel(b)};
}

// 38:5:N, 38:2:R:G:B, or 38:2:SPACE:R:G:B (ITU T.416), the colour space ignored.
bool ColonColor(const Group& p, TermColor& color) {
  if (p.size() == 3 && p[1] == 5) {
    color = Indexed(Value(p[2]));
    return true;
  }
  if (p[1] == 2 && (p.size() == 5 || p.size() == 6)) {
    // The channels are the last three values: 38:2:R:G:B has them from index 2, and 38:2::R:G:B,
    // with its empty colour space, from index 3.
    size_t r = p.size() - 3;
    color = Rgb(p[r], p[r + 1], p[r + 2]);
    return true;
  }
  return false;
}

// 38;5;N or 38;2;R;G;B: the parameters after groups[at] that it takes, or -1 when they are
// missing or not plain parameters.
int SemicolonColor(const Groups& groups, size_t at, TermColor& color) {
  auto plain = [&](size_t i) { return i < groups.size() && groups[i].size() == 1; };
  if (!plain(at + 1))
    return -1;
  int kind = groups[at + 1][0];
  if (kind == 5 && plain(at + 2)) {
    color = Indexed(Value(groups[at + 2][0]));
    return 2;
  }
  if (kind == 2 && plain(at + 2) && plain(at + 3) && plain(at + 4)) {
    color = Rgb(groups[at + 2][0], groups[at + 3][0], groups[at + 4][0]);
    return 4;
  }
  return -1;
}

TermColor& ColorOf(Pen& pen, int code) {
  return code == 38 ? pen.fg : code == 48 ? pen.bg : pen.underlineColor;
}

}  // namespace

void ApplySgr(const ControlSequence& sgr, Pen& pen) {
  Groups groups = GroupsOf(sgr);
  for (size_t at = 0; at < groups.size(); ++at) {
    const Group& p = groups[at];
    int code = Value(p[0]);
    if (p.size() > 1) {
      // The sub-parameter is stored as the style itself; an empty or larger one leaves the
      // underline as it was.
      if (code == 4 && p.size() == 2 && p[1] >= 0 && p[1] <= kUnderlineDashed)
        pen.underline = static_cast<uint8_t>(p[1]);
      else if (code == 38 || code == 48 || code == 58)
        ColonColor(p, ColorOf(pen, code));
      // A colon group never reaches the switch, so an unknown one such as 1:2 is ignored whole
      // rather than read as bold.
      continue;
    }
    if (code >= 30 && code <= 37) {
      pen.fg = Indexed(code - 30);
    } else if (code >= 40 && code <= 47) {
      pen.bg = Indexed(code - 40);
    } else if (code >= 90 && code <= 97) {
      // The bright colours follow the first eight in the palette: 97 becomes index 15.
      pen.fg = Indexed(code - 90 + 8);
    } else if (code >= 100 && code <= 107) {
      pen.bg = Indexed(code - 100 + 8);
    }
    switch (code) {
      case 0:
        pen = Pen{};
        break;
      case 1:
        pen.bold = true;
        break;
      case 2:
        pen.dim = true;
        break;
      case 3:
        pen.italic = true;
        break;
      case 4:
        pen.underline = kUnderlineSingle;
        break;
      case 5:
      case 6:
        pen.blink = true;
        break;
      case 7:
        pen.reverse = true;
        break;
      case 8:
        pen.hidden = true;
        break;
      case 9:
        pen.strike = true;
        break;
      case 21:
        pen.underline = kUnderlineDouble;
        break;
      case 22:
        pen.bold = pen.dim = false;
        break;
      case 23:
        pen.italic = false;
        break;
      case 24:
        pen.underline = kUnderlineNone;
        break;
      case 25:
        pen.blink = false;
        break;
      case 27:
        pen.reverse = false;
        break;
      case 28:
        pen.hidden = false;
        break;
      case 29:
        pen.strike = false;
        break;
      case 38:
      case 48:
      case 58: {
        int taken = SemicolonColor(groups, at, ColorOf(pen, code));
        // Groups already applied stay in force: 1;38;5 leaves bold set.
        if (taken < 0)
          return;  // what follows cannot be told from the colour's missing parts
        // The loop's own step passes the 38 itself: in 38;5;196;1, `at` goes from 0 to 2, then to
        // 3, the bold.
        at += static_cast<size_t>(taken);
        break;
      }
      case 39:
        pen.fg = TermColor{};
        break;
      case 49:
        pen.bg = TermColor{};
        break;
      case 53:
        pen.overline = true;
        break;
      case 55:
        pen.overline = false;
        break;
      case 59:
        pen.underlineColor = TermColor{};
        break;
      default:
        break;
    }
  }
}
