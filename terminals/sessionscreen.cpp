// The output is split into text and sequences here (sequenceparser.h), as a VT500-series
// terminal splits it, and libvterm is handed only what it handles soundly, with what it leaves
// out of the screen model added around it. libvterm runs the sequences and keeps the
// terminal's state (modes, cursor, scroll region, keyboard encoding); the cells live in a
// packed grid of 12 bytes a cell (cellgrid.h), filled here through libvterm's state callbacks.
// The pen is kept here (sgr.h) and libvterm never sees an SGR: it reads 58 and sub-parameters
// as attributes of their own, and has no dim, hidden or overline.
// libvterm's own screen layer costs 36 bytes a cell and a second buffer for the alternate screen
// from the start, which a thousand sessions cannot afford; the grid here makes the alternate one
// only while a program is on it. It also tracks which rows continue a wrapped line, which this
// libvterm's line info does not record.
#include "terminals/sessionscreen.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/utf8.h"
#include "terminals/cellgrid.h"
#include "terminals/scrollback.h"
#include "terminals/sequenceparser.h"
#include "terminals/sgr.h"

using namespace cellgrid;

namespace {

void TrimBlanks(std::string& s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
}

}  // namespace

struct SessionScreen::Impl : SequenceSink {
  VTerm* vt = nullptr;
  VTermState* state = nullptr;
  std::unique_ptr<Grid> primary = std::make_unique<Grid>();
  std::unique_ptr<Grid> alternate;  // only while the program is on the alternate screen
  Grid* grid = primary.get();
  std::vector<std::u32string> clusters;  // characters with combining marks

  Pen pen;
  Pen inkedPen;  // the pen Inked made its cell for
  Cell inkedCell;
  bool inkedKnown = false;
  std::vector<uint32_t> underlineColors;  // packed; a cell's slot is its index + 1
  bool cursorVisible = true;
  bool screenReverse = false;
  uint64_t generation = 0;

  // The last glyph, so that one put at the next row's start with no cursor move between is
  // known as an automatic wrap.
  bool afterGlyph = false;
  int glyphRow = 0, glyphEndCol = 0;
  bool glyphFilledRow = false;  // the cursor waits past the last column for the next glyph

  // This libvterm loops for ever on a repeat (CSI b) when the glyph it would repeat has no
  // width, as before the first output: repeats are done here with the last glyph. A repeat
  // repeats the character just before it in the output; after a control or a sequence there
  // is none.
  std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL> lastGlyph{};  // its characters, 0-ended
  int lastGlyphWidth = 0;
  bool repeatable = false;

  // Plain ASCII text, carriage returns and line feeds are put into the grid here, not through
  // libvterm, while the program's output is only these and SGR (as a flood of log lines is).
  // The cursor then runs "ahead" of libvterm's, kept here with the wrap it may have pending,
  // and libvterm is brought to where it would be (Sync) before it is handed anything else or
  // asked for its cursor: its cursor put there, and the last glyph put again where it was put
  // (its cell kept as it is), so that its pending wrap and the glyph a combining mark joins are
  // the ones it would have. The way ahead starts only from a state known here: after a glyph
  // libvterm just put, or at a carriage return, which ends a pending wrap. Off for good once
  // the program uses what would make a plain character do more (insert mode, protected
  // cells, double-size lines).
  bool plainRunsOff = false;
  TextPath textPath = TextPath::kAhead;
  struct AheadCursor {
    int row = 0, col = 0;
    bool wrapPending = false;  // at the last column, the next glyph goes to the next row
  };
  bool ahead = false;
  AheadCursor cursor;     // while ahead: the cursor as libvterm would have it
  AheadCursor vtermAt;    // while ahead: libvterm's own, as it was when the way ahead began
  bool putAhead = false;  // a glyph was put ahead; where, and which
  int putRow = 0, putCol = 0;
  char putChar = 0;
  bool syncing = false;       // libvterm's cursor reports are no news then
  bool skipPutAgain = false;  // its next glyph is the last one put ahead, put again
  bool skipMove = false;      // its next cursor report is the one behind that glyph
  // What was pending for libvterm would have been written since that glyph (at an SGR, say).
  bool flushedSincePut = false;
  std::string syncBytes;
  // What the way ahead must know of libvterm's state besides the character sets: a single
  // shift waiting for its glyph, a character begun in UTF-8 and not finished (both taken by
  // the next text it is handed), its modes of automatic wrap and new line, its scroll region.
  bool singleShift = false;
  bool utf8Open = false;
  bool autowrap = true;
  bool newlineMode = false;
  int scrollTop = 0, scrollBottom = kRows;  // rows [top, bottom)

  Scrollback scrollback{kTranscriptCap};
  std::string scrolledRow;  // a row on its way into the scrollback, kept for its capacity
  TermModes modes;          // as the program set them
  // What the alternate screen showed last before it was cleared or left, for the transcript.
  std::string lastFullScreen;

  // The character sets as the program designated and shifted them, and the origin mode. A
  // terminal saves them with the cursor; this libvterm saves none of them, so a restore sets
  // them again from here.
  struct Charsets {
    std::array<char, 4> g{'B', 'B', 'B', 'B'};
    size_t shifted = 0;  // the set in GL: 0 to 3
    bool origin = false;
  };
  Charsets charsets, savedCharsets;
  Pen savedPen;
  // Nothing saved since the start or the last reset: a restore then sets the defaults, as a
  // terminal's does, and not what this libvterm holds for it.
  bool cursorSaved = false;
  bool leftRightMargins = false;  // DECLRMM: CSI s sets margins instead of saving the cursor

  std::string output;
  SequenceParser parser{*this};
  std::string pending;  // bytes for libvterm, written whole when the parser needs its state

  static const VTermStateCallbacks kCallbacks;

  Impl() {
    vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &Impl::OnOutput, this);
    state = vterm_obtain_state(vt);
    vterm_state_set_callbacks(state, &kCallbacks, this);
    vterm_state_reset(state, 1);
  }
  ~Impl() override { vterm_free(vt); }

  // libvterm is given only what it parses soundly: text, C0 controls, escape and control
  // sequences complete and with no more arguments than its table holds (it writes past it),
  // and no strings at all. Its answer to a device control string (a status request) can
  // crash it, it copies string pieces with a strncpy that reads past what it was given, and it
  // prints what SOS, PM and APC strings hold; OSC strings set only titles and colours, which
  // stay inside.
  void Feed(const char* data, size_t size) {
    parser.Feed(data, size);
    Sync();
    Flush();
  }

  void Flush() {
    flushedSincePut = true;
    if (pending.empty())
      return;
    vterm_input_write(vt, pending.data(), pending.size());
    pending.clear();
  }

  static bool IsPlain(char c) { return c >= 0x20 && c < 0x7F; }

  void Print(const char* text, size_t size) override {
    repeatable = true;
    size_t at = 0;
    while (at < size) {
      size_t end = at + PlainAsciiPrefix(text + at, size - at);
      if (!ahead && end - at >= 2 && AheadPossible()) {
        TextToVterm(text + at, 1);  // the glyph that settles libvterm's state
        ++at;
        if (!utf8Open)
          GoAhead(true);
      }
      if (ahead) {
        PutAhead(text + at, end - at);
        at = end;
      }
      while (end < size && !IsPlain(text[end]))
        ++end;
      TextToVterm(text + at, end - at);
      at = end;
    }
  }

  void TextToVterm(const char* text, size_t size) {
    if (size == 0)
      return;
    for (size_t i = 0; i < size; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) {
        utf8Open = true;
      } else if (IsPlain(static_cast<char>(c))) {
        if (!singleShift)
          utf8Open = false;   // a plain character ends what was begun, as libvterm reads it
        singleShift = false;  // else it is read in the shifted set
      }
    }
    Sync();
    pending.append(text, size);
  }

  bool AheadPossible() const {
    return textPath == TextPath::kAhead && !plainRunsOff && charsets.g[charsets.shifted] == 'B' &&
           !charsets.origin && !leftRightMargins;
  }

  // Takes libvterm's cursor over, with nothing pending for it, right after libvterm put a
  // glyph or before a carriage return (which ends any pending wrap, or finds none at the
  // row's start). Not when its cursor went astray.
  void GoAhead(bool afterVtermGlyph) {
    Flush();
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    if (pos.row < 0 || pos.row >= kRows || pos.col < 0 || pos.col >= kCols)
      return;
    cursor = {pos.row, pos.col, afterVtermGlyph && glyphFilledRow && autowrap};
    vtermAt = cursor;
    putAhead = false;
    ahead = true;
  }

  // Brings libvterm to where the way ahead left the cursor: its cursor to the last glyph put
  // ahead, that glyph put again (its cell left as it is), and the cursor on to where it is.
  // The glyph goes first in what libvterm is handed next, so that the text that follows it
  // reaches libvterm's decoder in the pieces it would have (a combining mark joins it, a
  // character begun before is ended), and libvterm's pending wrap comes out as it would.
  void Sync() {
    if (!ahead)
      return;
    ahead = false;
    syncBytes.clear();
    AheadCursor at = vtermAt;
    if (putAhead) {
      AppendCursorMove(syncBytes, putRow, putCol);
      at = {putRow, std::min(putCol + 1, kCols - 1), putCol == kCols - 1 && autowrap};
      skipPutAgain = true;
      if (flushedSincePut)
        syncBytes += putChar;  // libvterm would have had the glyph in a write of its own
    }
    if (!syncBytes.empty()) {
      syncing = true;
      vterm_input_write(vt, syncBytes.data(), syncBytes.size());
      syncing = false;
    }
    if (putAhead && !flushedSincePut)
      pending += putChar;
    if (at.row != cursor.row || at.col != cursor.col || at.wrapPending != cursor.wrapPending)
      AppendCursorMove(pending, cursor.row, cursor.col);
  }

  static void AppendCursorMove(std::string& out, int row, int col) {
    auto number = [&out](int n) {
      if (n >= 10)
        out += static_cast<char>('0' + n / 10);
      out += static_cast<char>('0' + n % 10);
    };
    out += "\x1b[";
    number(row + 1);
    out += ';';
    number(col + 1);
    out += 'H';
  }

  // Plain characters at the cursor, wrapped as libvterm wraps them.
  void PutAhead(const char* text, size_t size) {
    while (size > 0) {
      if (cursor.wrapPending) {
        LineFeed();
        cursor.col = 0;
        cursor.wrapPending = false;
      }
      size_t room = static_cast<size_t>(kCols - cursor.col);
      if (size <= room) {
        PutInRow(text, size);
        return;
      }
      if (!autowrap) {
        // The characters past the last column each overwrite it: the last of them stays.
        if (room > 1)
          PutInRow(text, room - 1);
        PutInRow(text + size - 1, 1);
        return;
      }
      PutInRow(text, room);
      text += room;
      size -= room;
    }
  }

  // Puts size > 0 plain characters at the cursor; they fit in its row.
  void PutInRow(const char* text, size_t size) {
    Grid& g = *grid;
    int row = cursor.row, from = cursor.col, to = from + static_cast<int>(size);
    // Only an automatic wrap puts a glyph at a row's start right after one at the row above's
    // last column, without a cursor move between (as OnPutGlyph tells it).
    if (from == 0)
      g.continuesAt(row) = afterGlyph && glyphEndCol == kCols - 1 && row == glyphRow + 1;
    BreakWide(g, row, from, to);
    const Cell& inked = Inked();
    uint32_t code = (1u << kWidthShift) | inked.code;
    Cell* cells = &g.at(row, from);
    for (size_t i = 0; i < size; ++i)
      cells[i] = {static_cast<unsigned char>(text[i]) | code, inked.fg, inked.bg};
    afterGlyph = true;
    glyphRow = row;
    glyphEndCol = std::min(to, kCols - 1);
    glyphFilledRow = to >= kCols;
    lastGlyph = {static_cast<unsigned char>(text[size - 1])};
    lastGlyphWidth = 1;
    putAhead = true;
    flushedSincePut = false;
    putRow = row;
    putCol = to - 1;
    putChar = text[size - 1];
    ++generation;
    if (to >= kCols) {
      cursor.col = kCols - 1;
      cursor.wrapPending = autowrap;
    } else {
      cursor.col = to;
    }
  }

  // The cursor a row down, scrolling the region at its bottom, as libvterm's line feed.
  void LineFeed() {
    if (cursor.row == scrollBottom - 1)
      OnScrollRect(VTermRect{scrollTop, scrollBottom, 0, kCols}, 1, 0, this);
    else if (cursor.row < kRows - 1)
      ++cursor.row;
  }

  // A carriage return or line feed while ahead; libvterm's control ends with the cursor move
  // it reports, which ends a pending wrap.
  void ControlAhead(unsigned char control) {
    AheadCursor before = cursor;
    if (control == '\n') {
      LineFeed();
      if (newlineMode)
        cursor.col = 0;
    } else {
      cursor.col = 0;
    }
    if (cursor.row == before.row && cursor.col == before.col)
      return;
    cursor.wrapPending = false;
    if (!(afterGlyph && cursor.row == glyphRow && cursor.col == glyphEndCol))
      afterGlyph = false;
    ++generation;
  }

  void Execute(unsigned char control) override {
    repeatable = false;
    if (control == '\r' && !ahead && AheadPossible() && !singleShift && !utf8Open)
      GoAhead(false);
    if (ahead && (control == '\r' || control == '\n')) {
      ControlAhead(control);
      return;
    }
    Sync();
    if (control == 0x0E || control == 0x0F) {
      Flush();  // the glyphs before it are put with the set they were written in
      charsets.shifted = control == 0x0E ? 1 : 0;
    }
    pending += static_cast<char>(control);
  }

  void Escape(const std::string& intermediates, char final) override {
    repeatable = false;
    Sync();
    if (intermediates.empty()) {
      switch (final) {
        case '\\':
          return;  // the end of a string, already taken
        case '7':
          SaveCursor();
          break;
        case '8':
          RestoreCursor("\0338");
          return;
        case '=':
          modes.appKeypad = true;
          break;
        case '>':
          modes.appKeypad = false;
          break;
        case 'c':  // a full reset, back on the normal screen, which this libvterm never says
          Flush();
          modes = TermModes{};
          ForgetSavedCursor();
          charsets = Charsets{};
          pen = Pen{};
          leftRightMargins = false;
          ResetVtermModes();
          singleShift = false;
          if (grid != primary.get()) {
            SnapshotAlternate();
            grid = primary.get();
            alternate.reset();
            afterGlyph = false;
          }
          break;
        case 'n':
        case 'o':
          Flush();
          charsets.shifted = final == 'n' ? 2 : 3;
          break;
        case 'N':
        case 'O':
          singleShift = true;
          break;
        default:
          break;
      }
    } else if (final == 'P' || final == '[' || final == ']') {
      return;  // complete as they stand, but libvterm would open a string or a sequence
    } else if (intermediates == "#" && final >= '3' && final <= '6') {
      plainRunsOff = true;  // double-size lines hold half as many characters
    } else if (intermediates.size() == 1 && intermediates[0] >= '(' && intermediates[0] <= '+' &&
               (final == '0' || final == 'A' || final == 'B')) {
      Flush();
      charsets.g[static_cast<size_t>(intermediates[0] - '(')] = final;  // 0 to 3, checked above
    }
    pending += '\x1b';
    pending += intermediates;
    pending += final;
  }

  void Csi(const ControlSequence& seq) override {
    bool plain = !seq.marker && seq.intermediates.empty();
    bool afterCharacter = repeatable;
    repeatable = false;
    if (plain && seq.final == 'm') {
      Flush();  // the text before it is written with the pen it was written with
      ApplySgr(seq, pen);
      return;
    }
    Sync();
    if (plain && (seq.final == 'h' || seq.final == 'l') && seq.Param(0, 0) == 20)
      newlineMode = seq.final == 'h';
    if (plain && seq.final == 'r')
      SetScrollRegion(seq);
    if ((plain && seq.final == 'h' && seq.Param(0, 0) == 4) ||
        (!seq.marker && seq.intermediates == "\"" && seq.final == 'q'))
      plainRunsOff = true;  // insert mode, protected cells
    if (plain && seq.final == 'b') {
      Flush();
      if (afterCharacter)
        Repeat(std::max(seq.Param(0, 1), 1));
      return;
    }
    if (seq.marker == '>' && seq.intermediates.empty() && (seq.final == 'm' || seq.final == 'n')) {
      // The key modifier resources; of them modifyOtherKeys (4) is kept: set to a level, back
      // to none with no level or with every resource, or disabled.
      int resource = seq.Param(0, -1);
      if (resource == 4 || resource < 0)
        modes.modifyOtherKeys = seq.final == 'm' ? std::clamp(seq.Param(1, 0), 0, 2) : 0;
      return;
    }
    if (plain && seq.final == 's' && !leftRightMargins) {
      SaveCursor();
      pending += "\0337";  // this libvterm takes CSI s for margins only
      return;
    }
    if (plain && seq.final == 'u') {
      RestoreCursor("\0338");
      return;
    }
    if (plain && seq.final == 'J' && (Flush(), grid != primary.get())) {
      VTermPos pos;
      vterm_state_get_cursorpos(state, &pos);
      int how = seq.Param(0, 0);
      if (how >= 2 || (how == 0 && pos.row == 0 && pos.col == 0))
        SnapshotAlternate();
    }
    if (plain && seq.final == 't' && Report(seq.Param(0, 0)))
      return;
    if (seq.marker == '?' && seq.intermediates.empty() && (seq.final == 'h' || seq.final == 'l')) {
      for (int mode : seq.params)
        if (mode >= 0)
          SetMode(mode, seq.final == 'h');
      return;
    }
    if (!seq.marker && seq.intermediates == "!" && seq.final == 'p') {  // a soft reset
      Flush();
      modes.appCursorKeys = modes.appKeypad = false;
      modes.cursorVisible = true;
      bool origin = charsets.origin;  // as this libvterm keeps it: told, it would home
      charsets = Charsets{};
      charsets.origin = origin;
      pen = Pen{};
      ForgetSavedCursor();
      leftRightMargins = false;
      // This libvterm takes no soft reset: what it resets is told to it one by one.
      pending += "\x1b(B\x1b)B\x1b*B\x1b+B\x0f\x1b[?69l\x1b[?1l\x1b>\x1b[?25h";
      return;
    }
    pending += seq.Text();
  }

  // The modes and region this libvterm's full reset sets (it takes no soft reset).
  void ResetVtermModes() {
    autowrap = true;
    newlineMode = false;
    scrollTop = 0;
    scrollBottom = kRows;
  }

  // The scroll region as this libvterm takes DECSTBM: bounded by the screen, and the whole
  // screen when it would hold no row.
  void SetScrollRegion(const ControlSequence& seq) {
    int top = std::clamp(seq.Param(0, 1) - 1, 0, kRows);
    int bottom =
        seq.params.size() < 2 || seq.params[1] < 0 ? kRows : std::min(seq.params[1], kRows);
    if (bottom <= top) {
      top = 0;
      bottom = kRows;
    }
    scrollTop = top;
    scrollBottom = bottom;
  }

  void Osc(const std::string& payload) override {
    repeatable = false;
    // The colours a program asks for to tell a light screen from a dark one: this screen's own
    // default, light on dark, as the console shows it.
    if (payload == "10;?" || payload == "11;?") {
      Flush();
      output += "\x1b]" + payload.substr(0, 3) +
                (payload[1] == '0' ? "rgb:ffff/ffff/ffff" : "rgb:0000/0000/0000") + "\x1b\\";
    }
  }

  // The window reports this libvterm leaves unanswered, answered for a screen of fixed size
  // (cells taken as 8 x 16 pixels); false for a window operation that is not a report.
  bool Report(int what) {
    char reply[32];
    switch (what) {
      case 14:
        snprintf(reply, sizeof reply, "\x1b[4;%d;%dt", kRows * 16, kCols * 8);
        break;
      case 18:
        snprintf(reply, sizeof reply, "\x1b[8;%d;%dt", kRows, kCols);
        break;
      case 21:  // no title is told back: it would be the program's own text played as input
        snprintf(reply, sizeof reply, "\x1b]l\x1b\\");
        break;
      default:
        return false;
    }
    Flush();
    output += reply;
    return true;
  }

  // A private mode, one at a time, with what this libvterm leaves out of it.
  void SetMode(int mode, bool on) {
    SetPrivateMode(mode, on);
    if (mode == 47)
      mode = 1047;  // the older number of the same, which this libvterm does not know
    std::string sequence = "\x1b[?" + std::to_string(mode) + (on ? "h" : "l");
    switch (mode) {
      case 3:  // the column mode: the size stays, the screen is cleared and the cursor homed
        pending += sequence;
        Flush();
        if (grid != primary.get())
          SnapshotAlternate();
        pending += "\x1b[H\x1b[2J";
        return;
      case 6:
        charsets.origin = on;
        break;
      case 7:
        autowrap = on;
        break;
      case 69:
        leftRightMargins = on;
        break;
      case 1048:
      case 1049:
        if (on) {
          SaveCursor();
        } else {
          RestoreCursor(sequence);
          return;
        }
        break;
      default:
        break;
    }
    pending += sequence;
  }

  void SaveCursor() {
    savedCharsets = charsets;
    savedPen = pen;
    cursorSaved = true;
  }

  void ForgetSavedCursor() {
    savedCharsets = Charsets{};
    savedPen = Pen{};
    cursorSaved = false;
  }

  // Restores the cursor as DECRC does: position, pen, origin mode and character sets; with
  // nothing saved, home and the defaults. The cursor's visibility is no part of it, though
  // this libvterm restores that too.
  void RestoreCursor(const std::string& restore) {
    Flush();
    bool visible = cursorVisible;
    if (savedCharsets.origin != charsets.origin)
      pending += savedCharsets.origin ? "\x1b[?6h" : "\x1b[?6l";  // homes, before the restore
    pending += restore;
    if (!cursorSaved)
      pending += "\x1b[H";
    charsets = savedCharsets;
    pen = savedPen;
    for (size_t set = 0; set < charsets.g.size(); ++set) {
      pending += '\x1b';
      pending += static_cast<char>('(' + set);
      pending += charsets.g[set];
    }
    static const char* const kShifts[] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
    pending += kShifts[charsets.shifted];
    pending += visible ? "\x1b[?25h" : "\x1b[?25l";
  }

  // The last glyph again, count times, up to the row's end (a repeat never wraps).
  void Repeat(long count) {
    if (lastGlyphWidth <= 0 || (afterGlyph && glyphFilledRow))
      return;
    VTermPos pos;
    vterm_state_get_cursorpos(state, &pos);
    long room = (kCols - std::clamp(pos.col, 0, kCols)) / lastGlyphWidth;
    std::string glyph, text;
    for (size_t i = 0; i < lastGlyph.size() && lastGlyph[i]; ++i)
      AppendUtf8(glyph, lastGlyph[i]);
    for (long i = 0; i < std::min(count, room); ++i)
      text += glyph;
    vterm_input_write(vt, text.data(), text.size());
  }

  // The alternate screen's text, kept when it has any, before it is cleared or left.
  void SnapshotAlternate() {
    if (!alternate)
      return;
    std::string text = GridText(*alternate);
    if (!text.empty())
      lastFullScreen = std::move(text);
  }

  void SetPrivateMode(long mode, bool on) {
    switch (mode) {
      case 1:
        modes.appCursorKeys = on;
        break;
      case 25:
        modes.cursorVisible = on;
        break;
      case 47:
      case 1047:
      case 1049:
        modes.altScreen = on;
        break;
      case 1004:
        modes.focusEvents = on;
        break;
      case 2004:
        modes.bracketedPaste = on;
        break;
      case 9:
      case 1000:
      case 1002:
      case 1003:
        if (on)
          modes.mouseTracking = static_cast<int>(mode);
        else if (modes.mouseTracking == mode)
          modes.mouseTracking = 0;
        break;
      case 1005:
      case 1006:
      case 1015:
        if (on)
          modes.mouseEncoding = static_cast<int>(mode);
        else if (modes.mouseEncoding == mode)
          modes.mouseEncoding = 0;
        break;
      default:
        break;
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
      return ClusterCode(static_cast<size_t>(found - clusters.begin()));
    if (clusters.size() == kMaxClusters)
      DropUnusedClusters();
    if (clusters.size() == kMaxClusters)
      return chars[0] <= 0x10FFFF ? chars[0] : 0xFFFD;  // marks dropped, the base stays
    clusters.push_back(std::move(seq));
    return ClusterCode(clusters.size() - 1);
  }
  // The table holds at most kMaxClusters, so an index fits the cell code's bits.
  static uint32_t ClusterCode(size_t index) { return kClusterFlag | static_cast<uint32_t>(index); }

  // Renumbers the clusters still on a screen and forgets the others.
  void DropUnusedClusters() {
    constexpr size_t kNotKept = SIZE_MAX;
    std::vector<size_t> renumber(clusters.size(), kNotKept);
    std::vector<std::u32string> kept;
    for (Grid* g : {primary.get(), alternate.get()}) {
      if (!g)
        continue;
      for (Cell& c : g->cells) {
        uint32_t code = c.code & kCodeMask;
        if (!(code & kClusterFlag) || code == kCovered)
          continue;
        size_t old = code & ~kClusterFlag;
        if (renumber[old] == kNotKept) {
          renumber[old] = kept.size();
          kept.push_back(std::move(clusters[old]));
        }
        c.code = (c.code & ~kCodeMask) | ClusterCode(renumber[old]);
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
    } else if (code < 0x80) {
      out += static_cast<char>(code);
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
    std::string text;
    AppendRowText(text, g, row);
    return text;
  }

  void AppendRowText(std::string& text, const Grid& g, int row) const {
    const Cell* cells = &g.at(row, 0);  // a row's cells are side by side
    int end = kCols;
    while (end > 0 && (cells[end - 1].code & kCodeMask) == 0)
      --end;
    // Plain characters straight, the rest as AppendCell has them.
    char plain[kCols];
    int col = 0;
    while (col < end) {
      int n = 0;
      for (; col < end; ++col, ++n) {
        uint32_t code = cells[col].code & kCodeMask;
        if (code >= 0x80)
          break;
        plain[n] = code == 0 ? ' ' : static_cast<char>(code);
      }
      text.append(plain, static_cast<size_t>(n));
      if (col < end)
        AppendCell(text, cells[col++]);
    }
  }

  // A grid as text: each row without trailing blanks, trailing empty rows dropped.
  std::string GridText(const Grid& g) const {
    std::string text;
    size_t keep = 0;
    for (int row = 0; row < kRows; ++row) {
      std::string line = RowText(g, row);
      TrimBlanks(line);
      text += line;
      text += '\n';
      if (!line.empty())
        keep = text.size();
    }
    text.resize(keep);
    return text;
  }

  // An erased cell takes the pen's background only, as a terminal's erase does.
  void Blank(Cell& c) const { c = Cell{0, TermColor::kDefault << 24, PackColor(pen.bg)}; }

  // The pen's attributes and colours into a cell written with it.
  void PenInto(Cell& c) {
    const Cell& inked = Inked();
    c.code |= inked.code;
    c.fg = inked.fg;
    c.bg = inked.bg;
  }

  // A blank cell written with the pen, made again only when the pen changed. The underline
  // colour's slot stays right meanwhile: the table is renumbered only when a new colour is
  // taken, and so only here.
  const Cell& Inked() {
    if (inkedKnown && inkedPen == pen)
      return inkedCell;
    const std::pair<bool, uint32_t> kFlags[] = {
        {pen.bold, kBold},       {pen.dim, kDim},       {pen.italic, kItalic}, {pen.blink, kBlink},
        {pen.reverse, kReverse}, {pen.strike, kStrike}, {pen.hidden, kHidden},
    };
    inkedCell = Cell{};
    for (const auto& [on, bit] : kFlags)
      if (on)
        inkedCell.code |= bit;
    inkedCell.fg = PackColor(pen.fg) | (static_cast<uint32_t>(pen.underline) << kUnderlineShift) |
                   (pen.overline ? kOverline : 0);
    inkedCell.bg = PackColor(pen.bg) | (UnderlineSlot(pen.underlineColor) << kUnderlineSlotShift);
    inkedPen = pen;
    inkedKnown = true;
    return inkedCell;
  }

  // The slot of an underline colour in the table, taken anew when it is not there; 0 (the
  // default) for the default, and when every slot holds a colour still on a screen.
  uint32_t UnderlineSlot(const TermColor& color) {
    if (color.kind == TermColor::kDefault)
      return 0;
    uint32_t packed = PackColor(color);
    auto slotOf = [&]() -> uint32_t {
      auto found = std::find(underlineColors.begin(), underlineColors.end(), packed);
      // At most kMaxUnderlineColors, so a slot fits its bits.
      return found == underlineColors.end()
                 ? 0
                 : static_cast<uint32_t>(found - underlineColors.begin()) + 1;
    };
    uint32_t slot = slotOf();
    if (slot == 0 && underlineColors.size() == kMaxUnderlineColors)
      DropUnusedUnderlineColors();
    if (slot == 0 && underlineColors.size() < kMaxUnderlineColors) {
      underlineColors.push_back(packed);
      slot = static_cast<uint32_t>(underlineColors.size());
    }
    return slot;
  }

  // Renumbers the underline colours still on a screen and forgets the others.
  void DropUnusedUnderlineColors() {
    std::vector<uint32_t> renumber(underlineColors.size() + 1, 0), kept;
    for (Grid* g : {primary.get(), alternate.get()}) {
      if (!g)
        continue;
      for (Cell& c : g->cells) {
        uint32_t slot = c.bg >> kUnderlineSlotShift;
        if (slot == 0 || slot > underlineColors.size())
          continue;
        if (renumber[slot] == 0) {
          kept.push_back(underlineColors[slot - 1]);
          renumber[slot] = static_cast<uint32_t>(kept.size());
        }
        c.bg = (c.bg & kColorMask) | (renumber[slot] << kUnderlineSlotShift);
      }
    }
    underlineColors = std::move(kept);
  }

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
    if (s->skipPutAgain) {
      s->skipPutAgain = false;
      if (info->chars[1] == 0) {
        s->skipMove = pos.col < kCols - 1;  // the cursor moves on behind it
        return 1;
      }  // else a combining mark joined it: the glyph is new
    }
    if (pos.row < 0 || pos.row >= kRows || pos.col < 0 || pos.col >= kCols)
      return 1;
    Grid& g = *s->grid;
    // Only an automatic wrap puts a glyph at a row's start right after one at the row above's
    // last column, without a cursor move between.
    if (pos.col == 0)
      g.continuesAt(pos.row) =
          s->afterGlyph && s->glyphEndCol == kCols - 1 && pos.row == s->glyphRow + 1;
    int width = std::clamp(info->width, 1, 2);
    BreakWide(g, pos.row, pos.col, std::min(pos.col + width, kCols));
    // This libvterm draws the line-drawing set's "less or equal" and "greater or equal" as
    // their slanted forms, which few fonts have.
    uint32_t drawn[VTERM_MAX_CHARS_PER_CELL];
    const uint32_t* chars = info->chars;
    if (s->charsets.g[s->charsets.shifted] == '0' && (chars[0] == 0x2A7D || chars[0] == 0x2A7E)) {
      std::copy(chars, chars + VTERM_MAX_CHARS_PER_CELL, drawn);
      drawn[0] = chars[0] == 0x2A7D ? 0x2264 : 0x2265;
      chars = drawn;
    }
    Cell& c = g.at(pos.row, pos.col);
    c.code = s->PackCluster(chars) | (static_cast<uint32_t>(width) << kWidthShift) |
             (info->protected_cell ? kProtected : 0);
    s->PenInto(c);
    if (width == 2 && pos.col + 1 < kCols)
      g.at(pos.row, pos.col + 1) = {kCovered | (c.code & ~kCodeMask), c.fg, c.bg};
    s->afterGlyph = true;
    s->glyphRow = pos.row;
    s->glyphEndCol = std::min(pos.col + width, kCols - 1);
    s->glyphFilledRow = pos.col + width >= kCols;
    s->lastGlyph.fill(0);
    for (size_t i = 0; i < s->lastGlyph.size() && info->chars[i]; ++i)
      s->lastGlyph[i] = info->chars[i];
    s->lastGlyphWidth = info->width;
    ++s->generation;
    return 1;
  }

  static int OnMoveCursor(VTermPos pos, VTermPos, int visible, void* user) {
    Impl* s = Of(user);
    if (s->syncing || s->skipMove) {
      s->skipMove = false;
      return 1;
    }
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
      for (int row = 0; row < std::min(downward, height); ++row) {
        s->scrolledRow.clear();
        s->AppendRowText(s->scrolledRow, g, row);
        s->scrollback.Push(s->scrolledRow, g.continuesAt(row));
      }
    }
    if (wholeRows && rightward == 0) {
      int n = std::clamp(downward, -height, height);
      g.RotateRows(rect.start_row, rect.end_row, n);
      int first = n > 0 ? rect.end_row - n : rect.start_row;
      Cell blank;
      s->Blank(blank);
      for (int row = first; row < first + std::abs(n); ++row) {
        std::fill_n(&g.at(row, 0), kCols, blank);
        g.continuesAt(row) = false;
      }
      if (s->glyphRow >= rect.start_row && s->glyphRow < rect.end_row)
        s->glyphRow -= n;
    } else {
      // Both positive, checked above.
      std::vector<Cell> moved(static_cast<size_t>(height * width));
      auto next = moved.begin();
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
          int fromRow = rect.start_row + r + downward, fromCol = rect.start_col + c + rightward;
          Cell& dest = *next++;
          if (fromRow >= rect.start_row && fromRow < rect.end_row && fromCol >= rect.start_col &&
              fromCol < rect.end_col)
            dest = g.at(fromRow, fromCol);
          else
            s->Blank(dest);
        }
      next = moved.begin();
      for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
          g.at(rect.start_row + r, rect.start_col + c) = *next++;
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
    auto next = copy.begin();
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) {
        int row = dest.start_row + r, col = dest.start_col + c;
        const Cell& from = *next++;
        if (on(row, col))
          g.at(row, col) = from;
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
        g.continuesAt(row) = false;
    }
    ++s->generation;
    return 1;
  }

  // This libvterm's own pen, which it resets and sets again on a restore, is no pen of this
  // screen's.
  static int OnInitPen(void*) { return 1; }
  static int OnSetPenAttr(VTermAttr, VTermValue*, void*) { return 1; }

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
          s->SnapshotAlternate();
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

SessionScreen::SessionScreen(TextPath path) : impl_(std::make_unique<Impl>()) {
  impl_->textPath = path;
}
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
  cell.dim = c.code & kDim;
  cell.italic = c.code & kItalic;
  cell.blink = c.code & kBlink;
  cell.reverse = static_cast<bool>(c.code & kReverse) != impl_->screenReverse;
  cell.hidden = c.code & kHidden;
  cell.strike = c.code & kStrike;
  cell.underline = static_cast<uint8_t>((c.fg >> kUnderlineShift) & 7);
  cell.overline = c.fg & kOverline;
  uint32_t slot = c.bg >> kUnderlineSlotShift;
  if (slot != 0 && slot <= impl_->underlineColors.size())
    cell.underlineColor = UnpackColor(impl_->underlineColors[slot - 1]);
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

namespace {

// rxvt's decimal reports (1015) carry the button code as the X10 byte does, 32 above libvterm's.
void RaiseRxvtButtonCodes(std::string& out, size_t from) {
  for (size_t at = out.find("\x1b[", from); at != std::string::npos;
       at = out.find("\x1b[", at + 2)) {
    size_t end = out.find(';', at + 2);
    if (end == std::string::npos)
      return;
    int code = std::atoi(out.c_str() + at + 2);
    out.replace(at + 2, end - at - 2, std::to_string(code + 32));
  }
}

}  // namespace

std::string SessionScreen::EncodeMouse(const TermMouse& mouse, int modifiers) {
  // libvterm reports clicks before any program has asked for them, and knows no mode 9.
  int tracking = impl_->modes.mouseTracking;
  if (tracking != 1000 && tracking != 1002 && tracking != 1003)
    return std::string();
  size_t before = impl_->output.size();
  int row = std::clamp(mouse.row, 0, kRows - 1), col = std::clamp(mouse.col, 0, kCols - 1);
  VTermModifier mod = ToVTermModifier(modifiers);
  // The position first, so that a press or release is reported where it happened.
  vterm_mouse_move(impl_->vt, row, col, mod);
  if (mouse.action != TermMouse::kMove && mouse.button > 0)
    vterm_mouse_button(impl_->vt, mouse.button, mouse.action == TermMouse::kPress, mod);
  if (impl_->modes.mouseEncoding == 1015)
    RaiseRxvtButtonCodes(impl_->output, before);
  return impl_->output.substr(before);
}

std::string SessionScreen::EncodeInput(const TermInput& input) {
  switch (input.kind) {
    case TermInput::kChar:
      return EncodeChar(input.codepoint, input.modifiers);
    case TermInput::kKey:
      return EncodeKey(input.key, input.modifiers);
    case TermInput::kMouse:
      return EncodeMouse(input.mouse, input.modifiers);
    case TermInput::kPasteStart:
    case TermInput::kPasteEnd: {
      // Brackets only for a program that asked for them.
      size_t before = impl_->output.size();
      if (input.kind == TermInput::kPasteStart)
        vterm_keyboard_start_paste(impl_->vt);
      else
        vterm_keyboard_end_paste(impl_->vt);
      return impl_->output.substr(before);
    }
    default:
      return std::string();
  }
}

std::string SessionScreen::TakeOutput() {
  std::string out;
  out.swap(impl_->output);
  return out;
}

std::string SessionScreen::ScreenText() const {
  return impl_->GridText(*impl_->grid);
}

std::string SessionScreen::ScreenLines() const {
  const Impl& s = *impl_;
  const Grid& g = *s.primary;
  // The screen's lines, rows that continue a wrapped one joined to it.
  std::string screen, line;
  size_t keep = 0;
  for (int row = 0; row < SessionScreen::kRows; ++row) {
    if (row > 0 && !g.continuesAt(row)) {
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
  // A full-screen program leaves the normal screen as it found it: what it showed last
  // follows, so that its run keeps more than a blank.
  std::string full = s.alternate ? s.GridText(*s.alternate) : std::string();
  if (full.empty())
    full = s.lastFullScreen;
  if (!full.empty())
    screen += std::string(kFullScreenLine) + "\n" + full;
  return screen;
}

std::string SessionScreen::Transcript() const {
  return impl_->scrollback.With(ScreenLines(), impl_->primary->continues[0]);
}

const Scrollback& SessionScreen::ScrolledOff() const {
  return impl_->scrollback;
}

std::string SessionScreen::TranscriptTail() const {
  return impl_->scrollback.Tail(ScreenLines(), impl_->primary->continues[0]);
}

std::vector<std::string> SessionScreen::LinesInProgress(uint64_t& first, size_t& complete) const {
  const Impl& s = *impl_;
  // The transcript's lines are the normal screen's; it stands still while a full screen shows.
  const Grid& g = *s.primary;
  first = s.scrollback.ClosedLines();
  std::vector<std::string> lines;
  std::vector<int> lastRows;  // where each line ends; -1 for the scrolled-off one
  std::string line;
  bool building = s.scrollback.OpenLine(line);
  int lastRow = -1;
  for (int row = 0; row < kRows; ++row) {
    if (building && !g.continuesAt(row)) {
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
  while (complete < lines.size() &&
         (lastRows[complete] < 0 || (!alternate && lastRows[complete] < pos.row)))
    ++complete;
  for (std::string& l : lines)
    TrimBlanks(l);
  return lines;
}
