// libvterm parses and keeps the terminal's state (modes, cursor, pen, scroll region, keyboard
// encoding); the cells live here, through libvterm's state callbacks, in a packed grid of
// 12 bytes a cell. libvterm's own screen layer costs 36 bytes a cell and a second buffer for
// the alternate screen from the start, which a thousand sessions cannot afford; the grid here
// makes the alternate one only while a program is on it. It also tracks which rows continue
// a wrapped line, which this libvterm's line info does not record.
#include "terminals/sessionscreen.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/utf8.h"
#include "terminals/scrollback.h"

namespace {

constexpr int kRows = SessionScreen::kRows;
constexpr int kCols = SessionScreen::kCols;

// Cell code: the code point in bits 0-20, or a cluster index with kClusterFlag; the width in
// bits 22-23; the attributes in bits 24-31.
constexpr uint32_t kCodeMask = 0x3FFFFF;
constexpr uint32_t kClusterFlag = 1u << 21;
constexpr uint32_t kCovered = 0x1FFFFF;  // right half of a wide character
constexpr int kWidthShift = 22;
constexpr uint32_t kBold = 1u << 24;
constexpr uint32_t kUnderline = 1u << 25;
constexpr uint32_t kItalic = 1u << 26;
constexpr uint32_t kBlink = 1u << 27;
constexpr uint32_t kReverse = 1u << 28;
constexpr uint32_t kStrike = 1u << 29;
constexpr uint32_t kProtected = 1u << 30;
constexpr size_t kMaxClusters = 1024;

// Colour code: the kind in bits 24-25, the index or R G B below.
uint32_t PackColor(const VTermColor& c) {
  if (c.type & VTERM_COLOR_DEFAULT_MASK)
    return TermColor::kDefault << 24;
  if (VTERM_COLOR_IS_INDEXED(&c))
    return (TermColor::kIndexed << 24) | c.indexed.idx;
  return (TermColor::kRgb << 24) | (c.rgb.red << 16) | (c.rgb.green << 8) | c.rgb.blue;
}

TermColor UnpackColor(uint32_t v) {
  TermColor c;
  c.kind = static_cast<TermColor::Kind>(v >> 24);
  if (c.kind == TermColor::kIndexed)
    c.index = v & 0xFF;
  if (c.kind == TermColor::kRgb) {
    c.r = (v >> 16) & 0xFF;
    c.g = (v >> 8) & 0xFF;
    c.b = v & 0xFF;
  }
  return c;
}

void TrimBlanks(std::string& s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
}

struct Cell {
  uint32_t code = 0;  // 0: never written since the last erase
  uint32_t fg = 0, bg = 0;
};

// Rows are reached through an index, so that scrolling whole rows moves no cells.
struct Grid {
  std::array<Cell, kRows * kCols> cells{};
  std::array<uint8_t, kRows> rowAt{};
  std::array<bool, kRows> continues{};  // the row goes on from the row above (wrapped)
  Grid() {
    for (int r = 0; r < kRows; ++r)
      rowAt[r] = static_cast<uint8_t>(r);
  }
  Cell& at(int row, int col) { return cells[rowAt[row] * kCols + col]; }
  const Cell& at(int row, int col) const { return cells[rowAt[row] * kCols + col]; }
  // Scrolls rows [start, end) by n (up when positive); the rows that come in are left to fill.
  void RotateRows(int start, int end, int n) {
    auto rotate = [&](auto& a) {
      if (n > 0)
        std::rotate(a.begin() + start, a.begin() + start + n, a.begin() + end);
      else
        std::rotate(a.begin() + start, a.begin() + end + n, a.begin() + end);
    };
    rotate(rowAt);
    rotate(continues);
  }
};

}  // namespace

struct SessionScreen::Impl {
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  std::unique_ptr<Grid> primary = std::make_unique<Grid>();
  std::unique_ptr<Grid> alternate;  // only while the program is on the alternate screen
  Grid* grid = primary.get();
  std::vector<std::u32string> clusters;  // characters with combining marks

  uint32_t penAttrs = 0;
  uint32_t penFg = 0, penBg = 0;
  bool cursorVisible = true;
  bool screenReverse = false;
  uint64_t generation = 0;

  // The last glyph, so that one put at the next row's start with no cursor move between is
  // known as an automatic wrap.
  bool afterGlyph = false;
  int glyphRow = 0, glyphEndCol = 0;
  bool glyphFilledRow = false;  // the cursor waits past the last column for the next glyph

  // This libvterm loops for ever on a repeat (CSI b) when the glyph it would repeat has no
  // width, as before the first output. A second parser, fed the same bytes, tells where a
  // repeat ends; the repeat is cancelled there and done here with the last glyph.
  VTerm* scanner = nullptr;
  long repeatCount = -1;  // -1: no repeat in what the scanner took last
  std::string lastGlyph;
  int lastGlyphWidth = 0;

  Scrollback scrollback{kTranscriptCap};
  TermModes modes;  // as the scanner saw them set

  std::string output;
  std::string terminated;  // the bytes of one write to libvterm, with a NUL behind them
  std::string guarded;     // the bytes of one feed as libvterm may have them
  bool escapeOpen = false;
  int separators = 0;
  bool inDeviceString = false;  // within a device control string, left out
  bool stringEscape = false;    // an ESC within it, which may end it
  bool csiStarted = false;      // the open escape has had its "["
  static constexpr int kMostSeparators = 15;  // 16 arguments, as many as its table holds

  static const VTermStateCallbacks kCallbacks;

  Impl() {
    vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Impl::OnOutput, this);
    state = vterm_obtain_state(vt);
    vterm_state_set_callbacks(state, &kCallbacks, this);
    vterm_state_reset(state, 1);
    scanner = vterm_new(1, 1);
    vterm_set_utf8(scanner, 1);
    vterm_parser_set_callbacks(scanner, &kScanCallbacks, this);
  }
  ~Impl() {
    vterm_free(scanner);
    vterm_free(vt);
  }

  static const VTermParserCallbacks kScanCallbacks;

  // This libvterm takes the C1 controls written in UTF-8 (U+0080 to U+009F) for glyphs of
  // negative width that move the cursor back, even off the row; they are dropped here.
  bool heldLead = false;  // a 0xC2 at the end of the last piece

  void Feed(const char* data, size_t size) {
    const char* end = data + size;
    if (heldLead && data < end) {
      heldLead = false;
      if (IsC1Tail(*data))
        ++data;
      else
        FeedChecked("\xc2", 1);
    }
    while (data < end) {
      const char* lead = static_cast<const char*>(memchr(data, 0xC2, end - data));
      if (!lead) {
        FeedChecked(data, end - data);
        return;
      }
      FeedChecked(data, lead - data);
      if (lead + 1 == end) {
        heldLead = true;
        return;
      }
      if (IsC1Tail(lead[1])) {
        data = lead + 2;
      } else {
        FeedChecked(lead, 1);  // what follows may lead a C1 control itself
        data = lead + 1;
      }
    }
  }

  static bool IsC1Tail(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 && u <= 0x9F;
  }

  // This libvterm copies the pieces of a string sequence (OSC, DCS) with strncpy, which reads
  // on past the bytes it was given up to a NUL: each write gets a copy that ends in one.
  void Write(VTerm* to, const char* data, size_t size) {
    terminated.assign(data, size);
    vterm_input_write(to, terminated.c_str(), size);
  }

  // Two faults of this libvterm are kept from it. It writes past its table of a control
  // sequence's arguments when a sequence brings more than the table holds: the separators past
  // that many are left out. And its answer to a device control string (a status request) can
  // crash it: those strings are left out whole, as a terminal that knows none of them does.
  // An escape counts as open, as libvterm keeps it, until a final byte other than "[" or a CAN
  // or SUB; text without an escape before it is never touched.
  const std::string& GuardSequences(const char* data, size_t size) {
    guarded.clear();
    for (size_t i = 0; i < size; ++i) {
      unsigned char c = static_cast<unsigned char>(data[i]);
      if (inDeviceString) {
        if (!stringEscape) {
          if (c == 0x1B) stringEscape = true;
          if (c == 0x18 || c == 0x1A) inDeviceString = false;
          continue;
        }
        stringEscape = false;
        inDeviceString = false;
        if (c == '\\') continue;  // the string's end
        guarded += '\x1b';         // another escape, which ends it
        escapeOpen = true;
        csiStarted = false;
        separators = 0;
      }
      if (c == 0x1B) {
        escapeOpen = true;
        csiStarted = false;
        separators = 0;
      } else if (escapeOpen) {
        if (c == 'P' && !csiStarted) {
          // A device control string: CAN ends libvterm's escape, the string is left out.
          escapeOpen = false;
          inDeviceString = true;
          guarded += '\x18';
          continue;
        }
        if (c == '[') {
          csiStarted = true;
        } else if ((c >= 0x40 && c <= 0x7E) || c == 0x18 || c == 0x1A) {
          escapeOpen = false;
        } else if ((c == ';' || c == ':') && ++separators > kMostSeparators) {
          continue;
        }
      }
      guarded += static_cast<char>(c);
    }
    return guarded;
  }

  void FeedChecked(const char* raw, size_t rawSize) {
    const std::string& checked = GuardSequences(raw, rawSize);
    const char* data = checked.data();
    const char* end = data + checked.size();
    while (data < end) {
      const char* b = static_cast<const char*>(memchr(data, 'b', end - data));
      const char* piece = b ? b + 1 : end;
      repeatCount = -1;
      Write(scanner, data, piece - data);
      if (repeatCount < 0) {
        Write(vt, data, piece - data);
      } else {
        Write(vt, data, piece - data - 1);
        vterm_input_write(vt, "\x18", 1);  // CAN ends the sequence unperformed
        Repeat(repeatCount);
      }
      data = piece;
    }
  }

  // The last glyph again, count times, up to the row's end (a repeat never wraps).
  void Repeat(long count) {
    if (lastGlyphWidth <= 0 || (afterGlyph && glyphFilledRow))
      return;
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    long room = (kCols - std::clamp(pos.col, 0, kCols)) / lastGlyphWidth;
    std::string text;
    for (long i = 0; i < std::min(count, room); ++i)
      text += lastGlyph;
    vterm_input_write(vt, text.data(), text.size());
  }

  // Text goes up to the next control byte, as the terminal's own decoder takes it.
  static int OnScanText(const char* bytes, size_t len, void*) {
    size_t n = 0;
    while (n < len && static_cast<unsigned char>(bytes[n]) >= 0x20)
      ++n;
    return static_cast<int>(n);
  }
  static int OnScanControl(unsigned char, void*) { return 1; }
  static int OnScanEscape(const char* bytes, size_t len, void* user) {
    TermModes& m = Of(user)->modes;
    if (len == 1 && bytes[0] == '=') m.appKeypad = true;
    if (len == 1 && bytes[0] == '>') m.appKeypad = false;
    if (len == 1 && bytes[0] == 'c') m = TermModes{};  // a full reset
    return 1;
  }
  static int OnScanString(const char*, size_t, void*) { return 1; }
  static int OnScanResize(int, int, void*) { return 1; }
  static int OnScanCsi(const char* leader,
                       const long args[],
                       int argcount,
                       const char* intermed,
                       char command,
                       void* user) {
    if (command == 'b' && !(leader && leader[0]) && !(intermed && intermed[0]))
      Of(user)->repeatCount = argcount > 0 ? CSI_ARG_COUNT(args[0]) : 1;
    if ((command == 'h' || command == 'l') && leader && leader[0] == '?' && !leader[1] &&
        !(intermed && intermed[0])) {
      for (int i = 0; i < argcount; ++i)
        if (!CSI_ARG_IS_MISSING(args[i])) Of(user)->SetPrivateMode(CSI_ARG(args[i]), command == 'h');
    }
    if (command == 'p' && intermed && intermed[0] == '!' && !intermed[1]) {  // a soft reset
      TermModes& m = Of(user)->modes;
      m.appCursorKeys = m.appKeypad = false;
      m.cursorVisible = true;
    }
    return 1;
  }

  void SetPrivateMode(long mode, bool on) {
    switch (mode) {
      case 1: modes.appCursorKeys = on; break;
      case 25: modes.cursorVisible = on; break;
      case 47: case 1047: case 1049: modes.altScreen = on; break;
      case 1004: modes.focusEvents = on; break;
      case 2004: modes.bracketedPaste = on; break;
      case 9: case 1000: case 1002: case 1003:
        if (on) modes.mouseTracking = static_cast<int>(mode);
        else if (modes.mouseTracking == mode) modes.mouseTracking = 0;
        break;
      case 1005: case 1006: case 1015:
        if (on) modes.mouseEncoding = static_cast<int>(mode);
        else if (modes.mouseEncoding == mode) modes.mouseEncoding = 0;
        break;
      default: break;
    }
  }

  static Impl* Of(void* user) { return static_cast<Impl*>(user); }

  uint32_t PackCluster(const uint32_t* chars) {
    if (chars[1] == 0)
      return chars[0] <= 0x10FFFF ? chars[0] : 0xFFFD;
    std::u32string seq;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && chars[i]; ++i)
      seq += chars[i];
    auto found = std::find(clusters.begin(), clusters.end(), seq);
    if (found != clusters.end())
      return kClusterFlag | (found - clusters.begin());
    if (clusters.size() == kMaxClusters)
      DropUnusedClusters();
    if (clusters.size() == kMaxClusters)
      return chars[0] <= 0x10FFFF ? chars[0] : 0xFFFD;  // marks dropped, the base stays
    clusters.push_back(std::move(seq));
    return kClusterFlag | (clusters.size() - 1);
  }

  // Renumbers the clusters still on a screen and forgets the others.
  void DropUnusedClusters() {
    std::vector<int> renumber(clusters.size(), -1);
    std::vector<std::u32string> kept;
    for (Grid* g : {primary.get(), alternate.get()}) {
      if (!g)
        continue;
      for (Cell& c : g->cells) {
        uint32_t code = c.code & kCodeMask;
        if (!(code & kClusterFlag) || code == kCovered)
          continue;
        size_t old = code & ~kClusterFlag;
        if (renumber[old] < 0) {
          renumber[old] = static_cast<int>(kept.size());
          kept.push_back(std::move(clusters[old]));
        }
        c.code = (c.code & ~kCodeMask) | kClusterFlag | renumber[old];
      }
    }
    clusters = std::move(kept);
  }

  void AppendCell(std::string& out, const Cell& c) const {
    uint32_t code = c.code & kCodeMask;
    if (code == kCovered)
      return;
    if (code == 0) {
      out += ' ';
    } else if (code & kClusterFlag) {
      for (char32_t ch : clusters[code & ~kClusterFlag])
        AppendUtf8(out, ch);
    } else {
      AppendUtf8(out, code);
    }
  }

  // A row's text up to its last written cell: blanks written by the program stay, so a line
  // that wraps at a blank keeps it.
  std::string RowText(const Grid& g, int row) const {
    int end = kCols;
    while (end > 0 && (g.at(row, end - 1).code & kCodeMask) == 0)
      --end;
    std::string text;
    for (int col = 0; col < end; ++col)
      AppendCell(text, g.at(row, col));
    return text;
  }

  void Blank(Cell& c) const { c = Cell{0, penFg, penBg}; }

  // Before cells [from, to) of a row change: a wide character only half inside goes whole,
  // so no half of one is left on the screen.
  static void BreakWide(Grid& g, int row, int from, int to) {
    auto clear = [&](int col) { g.at(row, col).code = 0; };
    if (from > 0 && from < kCols && (g.at(row, from).code & kCodeMask) == kCovered)
      clear(from - 1);
    if (to < kCols && (g.at(row, to).code & kCodeMask) == kCovered)
      clear(to);
  }

  static int OnPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Impl* s = Of(user);
    if (pos.row < 0 || pos.row >= kRows || pos.col < 0 || pos.col >= kCols)
      return 1;
    Grid& g = *s->grid;
    // Only an automatic wrap puts a glyph at a row's start right after one at the row above's
    // last column, without a cursor move between.
    if (pos.col == 0)
      g.continues[pos.row] =
          s->afterGlyph && s->glyphEndCol == kCols - 1 && pos.row == s->glyphRow + 1;
    int width = std::clamp(info->width, 1, 2);
    BreakWide(g, pos.row, pos.col, std::min(pos.col + width, kCols));
    uint32_t attrs = s->penAttrs | (info->protected_cell ? kProtected : 0);
    Cell& c = g.at(pos.row, pos.col);
    c.code = s->PackCluster(info->chars) | (static_cast<uint32_t>(width) << kWidthShift) | attrs;
    c.fg = s->penFg;
    c.bg = s->penBg;
    if (width == 2 && pos.col + 1 < kCols)
      g.at(pos.row, pos.col + 1) = {kCovered | attrs, c.fg, c.bg};
    s->afterGlyph = true;
    s->glyphRow = pos.row;
    s->glyphEndCol = std::min(pos.col + width, kCols - 1);
    s->glyphFilledRow = pos.col + width >= kCols;
    s->lastGlyph.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i)
      AppendUtf8(s->lastGlyph, info->chars[i]);
    s->lastGlyphWidth = info->width;
    ++s->generation;
    return 1;
  }

  static int OnMoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    Impl* s = Of(user);
    // The cursor reported where the last glyph left it is no move of the program's own.
    if (!(s->afterGlyph && pos.row == s->glyphRow && pos.col == s->glyphEndCol))
      s->afterGlyph = false;
    s->cursorVisible = visible;
    ++s->generation;
    return 1;
  }

  // This libvterm can hand over rectangles partly off the screen (after its cursor went
  // astray); only the part on the screen counts.
  static VTermRect OnScreen(VTermRect r) {
    r.start_row = std::clamp(r.start_row, 0, kRows);
    r.end_row = std::clamp(r.end_row, 0, kRows);
    r.start_col = std::clamp(r.start_col, 0, kCols);
    r.end_col = std::clamp(r.end_col, 0, kCols);
    return r;
  }

  static int OnScrollRect(VTermRect rect, int downward, int rightward, void* user) {
    Impl* s = Of(user);
    Grid& g = *s->grid;
    rect = OnScreen(rect);
    int height = rect.end_row - rect.start_row, width = rect.end_col - rect.start_col;
    if (height <= 0 || width <= 0)
      return 1;
    bool wholeRows = rect.start_col == 0 && rect.end_col == kCols;
    if (downward > 0 && rightward == 0 && wholeRows && rect.start_row == 0 &&
        s->grid == s->primary.get()) {
      for (int row = 0; row < std::min(downward, height); ++row)
        s->scrollback.Push(s->RowText(g, row), g.continues[row]);
    }
    if (wholeRows && rightward == 0) {
      int n = std::clamp(downward, -height, height);
      g.RotateRows(rect.start_row, rect.end_row, n);
      int first = n > 0 ? rect.end_row - n : rect.start_row;
      for (int row = first; row < first + std::abs(n); ++row) {
        for (int col = 0; col < kCols; ++col)
          s->Blank(g.at(row, col));
        g.continues[row] = false;
      }
      if (s->glyphRow >= rect.start_row && s->glyphRow < rect.end_row)
        s->glyphRow -= n;
    } else {
      std::vector<Cell> moved(static_cast<size_t>(height) * width);
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
          int fromRow = rect.start_row + r + downward, fromCol = rect.start_col + c + rightward;
          Cell& dest = moved[r * width + c];
          if (fromRow >= rect.start_row && fromRow < rect.end_row && fromCol >= rect.start_col &&
              fromCol < rect.end_col)
            dest = g.at(fromRow, fromCol);
          else
            s->Blank(dest);
        }
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
          g.at(rect.start_row + r, rect.start_col + c) = moved[r * width + c];
    }
    ++s->generation;
    return 1;
  }

  static int OnMoveRect(VTermRect dest, VTermRect src, void* user) {
    Impl* s = Of(user);
    Grid& g = *s->grid;
    int height = src.end_row - src.start_row, width = src.end_col - src.start_col;
    auto on = [](int row, int col) { return row >= 0 && row < kRows && col >= 0 && col < kCols; };
    std::vector<Cell> copy;
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        int row = src.start_row + r, col = src.start_col + c;
        copy.push_back(on(row, col) ? g.at(row, col) : Cell{});
      }
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        int row = dest.start_row + r, col = dest.start_col + c;
        if (on(row, col))
          g.at(row, col) = copy[r * width + c];
      }
    ++s->generation;
    return 1;
  }

  static int OnErase(VTermRect rect, int selective, void* user) {
    Impl* s = Of(user);
    Grid& g = *s->grid;
    rect = OnScreen(rect);
    if (rect.start_col >= rect.end_col)
      return 1;
    for (int row = rect.start_row; row < rect.end_row; ++row) {
      BreakWide(g, row, rect.start_col, rect.end_col);
      for (int col = rect.start_col; col < rect.end_col; ++col) {
        Cell& c = g.at(row, col);
        if (selective && (c.code & kProtected))
          continue;
        s->Blank(c);
      }
      if (rect.start_col <= 0)
        g.continues[row] = false;
    }
    ++s->generation;
    return 1;
  }

  static int OnInitPen(void* user) {
    Impl* s = Of(user);
    s->penAttrs = 0;
    s->penFg = s->penBg = TermColor::kDefault << 24;
    return 1;
  }

  static int OnSetPenAttr(VTermAttr attr, VTermValue* val, void* user) {
    Impl* s = Of(user);
    auto flag = [&](uint32_t bit, bool on) {
      s->penAttrs = on ? s->penAttrs | bit : s->penAttrs & ~bit;
    };
    switch (attr) {
      case VTERM_ATTR_BOLD:
        flag(kBold, val->boolean);
        break;
      case VTERM_ATTR_UNDERLINE:
        flag(kUnderline, val->number != 0);
        break;
      case VTERM_ATTR_ITALIC:
        flag(kItalic, val->boolean);
        break;
      case VTERM_ATTR_BLINK:
        flag(kBlink, val->boolean);
        break;
      case VTERM_ATTR_REVERSE:
        flag(kReverse, val->boolean);
        break;
      case VTERM_ATTR_STRIKE:
        flag(kStrike, val->boolean);
        break;
      case VTERM_ATTR_FOREGROUND:
        s->penFg = PackColor(val->color);
        break;
      case VTERM_ATTR_BACKGROUND:
        s->penBg = PackColor(val->color);
        break;
      default:
        break;
    }
    return 1;
  }

  static int OnSetTermProp(VTermProp prop, VTermValue* val, void* user) {
    Impl* s = Of(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        s->cursorVisible = val->boolean;
        break;
      case VTERM_PROP_REVERSE:
        s->screenReverse = val->boolean;
        break;
      case VTERM_PROP_ALTSCREEN:
        if (val->boolean) {
          if (!s->alternate)
            s->alternate = std::make_unique<Grid>();
          s->grid = s->alternate.get();
        } else {
          s->grid = s->primary.get();
          s->alternate.reset();
        }
        s->afterGlyph = false;
        break;
      default:
        break;
    }
    ++s->generation;
    return 1;
  }

  static int OnBell(void*) { return 1; }
  static int OnResize(int, int, VTermPos*, void*) { return 1; }
  static int OnSetLineInfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

  static void OnOutput(const char* s, size_t len, void* user) { Of(user)->output.append(s, len); }
};

const VTermStateCallbacks SessionScreen::Impl::kCallbacks = {
    &Impl::OnPutGlyph, &Impl::OnMoveCursor, &Impl::OnScrollRect,  &Impl::OnMoveRect,
    &Impl::OnErase,    &Impl::OnInitPen,    &Impl::OnSetPenAttr,  &Impl::OnSetTermProp,
    &Impl::OnBell,     &Impl::OnResize,     &Impl::OnSetLineInfo,
};

const VTermParserCallbacks SessionScreen::Impl::kScanCallbacks = {
    &Impl::OnScanText,   &Impl::OnScanControl, &Impl::OnScanEscape, &Impl::OnScanCsi,
    &Impl::OnScanString, &Impl::OnScanString,  &Impl::OnScanResize,
};

SessionScreen::SessionScreen() : impl_(std::make_unique<Impl>()) {}
SessionScreen::~SessionScreen() = default;

void SessionScreen::Feed(const char* data, size_t size) {
  impl_->Feed(data, size);
}

TermCell SessionScreen::CellAt(int row, int col) const {
  TermCell cell;
  if (row < 0 || row >= kRows || col < 0 || col >= kCols)
    return cell;
  const Cell& c = impl_->grid->at(row, col);
  uint32_t code = c.code & kCodeMask;
  if (code == kCovered) {
    cell.width = 0;
  } else {
    if (code != 0)
      impl_->AppendCell(cell.text, c);
    cell.width = code == 0 ? 1 : (c.code >> kWidthShift) & 3;
  }
  cell.fg = UnpackColor(c.fg);
  cell.bg = UnpackColor(c.bg);
  cell.bold = c.code & kBold;
  cell.underline = c.code & kUnderline;
  cell.italic = c.code & kItalic;
  cell.reverse = static_cast<bool>(c.code & kReverse) != impl_->screenReverse;
  return cell;
}

TermCursor SessionScreen::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return {std::clamp(pos.row, 0, kRows - 1), std::clamp(pos.col, 0, kCols - 1),
          impl_->cursorVisible};
}

uint64_t SessionScreen::Generation() const {
  return impl_->generation;
}

TermModes SessionScreen::Modes() const {
  TermModes m = impl_->modes;
  m.cursorVisible = impl_->cursorVisible;
  m.altScreen = impl_->grid != impl_->primary.get();
  return m;
}

namespace {

VTermModifier ToVTermModifier(int modifiers) {
  int mod = VTERM_MOD_NONE;
  if (modifiers & kModShift)
    mod |= VTERM_MOD_SHIFT;
  if (modifiers & kModAlt)
    mod |= VTERM_MOD_ALT;
  if (modifiers & kModCtrl)
    mod |= VTERM_MOD_CTRL;
  return static_cast<VTermModifier>(mod);
}

VTermKey ToVTermKey(TermKey key) {
  switch (key) {
    case TermKey::kEnter:
      return VTERM_KEY_ENTER;
    case TermKey::kTab:
      return VTERM_KEY_TAB;
    case TermKey::kBackspace:
      return VTERM_KEY_BACKSPACE;
    case TermKey::kEscape:
      return VTERM_KEY_ESCAPE;
    case TermKey::kUp:
      return VTERM_KEY_UP;
    case TermKey::kDown:
      return VTERM_KEY_DOWN;
    case TermKey::kLeft:
      return VTERM_KEY_LEFT;
    case TermKey::kRight:
      return VTERM_KEY_RIGHT;
    case TermKey::kInsert:
      return VTERM_KEY_INS;
    case TermKey::kDelete:
      return VTERM_KEY_DEL;
    case TermKey::kHome:
      return VTERM_KEY_HOME;
    case TermKey::kEnd:
      return VTERM_KEY_END;
    case TermKey::kPageUp:
      return VTERM_KEY_PAGEUP;
    case TermKey::kPageDown:
      return VTERM_KEY_PAGEDOWN;
    default:
      break;
  }
  int n = static_cast<int>(key) - static_cast<int>(TermKey::kF1) + 1;
  return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n));
}

}  // namespace

std::string SessionScreen::EncodeKey(TermKey key, int modifiers) {
  size_t before = impl_->output.size();
  vterm_keyboard_key(impl_->vt, ToVTermKey(key), ToVTermModifier(modifiers));
  return impl_->output.substr(before);
}

std::string SessionScreen::EncodeChar(uint32_t codepoint, int modifiers) {
  size_t before = impl_->output.size();
  vterm_keyboard_unichar(impl_->vt, codepoint, ToVTermModifier(modifiers));
  return impl_->output.substr(before);
}

std::string SessionScreen::TakeOutput() {
  std::string out;
  out.swap(impl_->output);
  return out;
}

std::string SessionScreen::ScreenText() const {
  std::string text;
  size_t keep = 0;
  for (int row = 0; row < kRows; ++row) {
    std::string line = impl_->RowText(*impl_->grid, row);
    TrimBlanks(line);
    text += line;
    text += '\n';
    if (!line.empty())
      keep = text.size();
  }
  text.resize(keep);
  return text;
}

std::string SessionScreen::ScreenLines() const {
  const Impl& s = *impl_;
  const Grid& g = *s.grid;
  std::string screen, line;
  size_t keep = 0;
  for (int row = 0; row < SessionScreen::kRows; ++row) {
    if (row > 0 && !g.continues[row]) {
      TrimBlanks(line);
      screen += line + '\n';
      if (!line.empty())
        keep = screen.size();
      line.clear();
    }
    line += s.RowText(g, row);
  }
  TrimBlanks(line);
  screen += line + '\n';
  if (!line.empty())
    keep = screen.size();
  screen.resize(keep);
  return screen;
}

std::string SessionScreen::Transcript() const {
  return impl_->scrollback.With(ScreenLines(), impl_->grid->continues[0]);
}

const Scrollback& SessionScreen::ScrolledOff() const {
  return impl_->scrollback;
}

std::string SessionScreen::TranscriptTail() const {
  return impl_->scrollback.Tail(ScreenLines(), impl_->grid->continues[0]);
}

std::vector<std::string> SessionScreen::LinesInProgress(uint64_t& first, size_t& complete) const {
  const Impl& s = *impl_;
  const Grid& g = *s.grid;
  first = s.scrollback.ClosedLines();
  std::vector<std::string> lines;
  std::vector<int> lastRows;  // where each line ends; -1 for the scrolled-off one
  std::string line;
  bool building = s.scrollback.OpenLine(line);
  int lastRow = -1;
  for (int row = 0; row < kRows; ++row) {
    if (building && !g.continues[row]) {
      lines.push_back(std::move(line));
      lastRows.push_back(lastRow);
      line.clear();
    }
    line += s.RowText(g, row);
    building = true;
    lastRow = row;
  }
  lines.push_back(std::move(line));
  lastRows.push_back(lastRow);
  VTermPos pos;
  vterm_state_get_cursorpos(s.state, &pos);
  bool alternate = s.grid != s.primary.get();
  complete = 0;
  while (complete < lines.size() && (lastRows[complete] < 0 || (!alternate && lastRows[complete] < pos.row)))
    ++complete;
  for (std::string& l : lines)
    TrimBlanks(l);
  return lines;
}
