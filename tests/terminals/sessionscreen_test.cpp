/*
 * Feeds raw program output to a SessionScreen and checks what it keeps: the text transcript, the
 * visible rows, the cells with their looks, the cursor, the modes and the bytes queued as input
 * for the program. Most tests are tables of byte strings with expected results, and each table row
 * gets a fresh screen unless carrying state across steps is the point. Bytes go in through Feed,
 * in one call or split at arbitrary places, and both ways must give the same result. Many expected
 * values rest on a screen of 25 rows by 80 columns, so a change of size means recomputing line
 * counts, wrap points and cursor positions. Keys and report answers share one output queue, which
 * TakeOutput empties.
 */
#include "terminals/sessionscreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the whole input through one Feed call on a new screen, so no pen, mode or scrollback passes
// from one case to the next.
std::string Fed(const std::string& bytes) {
  SessionScreen screen;
  screen.Feed(bytes.data(), bytes.size());
  return screen.Transcript();
}

// The range includes both ends and each line carries its own newline, so neighbouring ranges can
// be joined with + to form an expected transcript.
std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

// A bare line feed moves down but keeps the column, so text meant to start at the left edge needs
// the carriage return as well. Expected transcripts use "\n" alone, which is why the same Lines()
// text serves as input only after passing through here.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The marker line the transcript puts between the main screen's text and the last screen of a
// full-screen program.
const std::string kFull = std::string(SessionScreen::kFullScreenLine) + "\n";

// Wrapping is a matter of rows, not of lines: 100 letters take a row of 80 and one of 20 but come
// out as one line, while exactly 80 letters followed by CR LF must not merge with the next line.
// In the split case, 24 lines, two wrapped rows, 23 more lines and the empty cursor row make 50
// rows. The upper 25 have scrolled off, so the long line lies half in the scrollback and half on
// the screen, and the transcript has to join the halves.
TEST(SessionScreen, TranscriptOfByteStreams) {
  const std::string a100(100, 'a'), b80(80, 'b');
  // Two of these fill a row of 80 with a blank in its last cell. Trimming that blank as trailing
  // space would glue the next row's "end" to the letters before it.
  const std::string w40 = std::string(39, 'w') + " ";
  // Some expected values are counted from the rows. Sixty lines on the alternate screen leave 37
  // to 60 visible, 24 rows above the empty cursor row. With "status" on row 20, rows 2 to 19 are
  // blank and give 18 bare newlines. A repeat needs a printed character directly before it: "b"
  // followed by a repeat of 3 gives four in all, while a second repeat right after the first adds
  // nothing.
  struct {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"plain lines", "one\r\ntwo\r\n\r\nfour", "one\ntwo\n\nfour\n"},
      {"trailing blanks and empty rows dropped", "a   \r\n\r\n\r\n", "a\n"},
      {"carriage-return progress bar", "copy  10%\rcopy  55%\rcopy 100%\r\ndone\r\n",
       "copy 100%\ndone\n"},
      {"backspace overwrites", "abc\b\bXY\r\n", "aXY\n"},
      {"colours and attributes leave no escapes",
       "\x1b[1;31mred\x1b[0m \x1b[38;5;202mx\x1b[38;2;1;2;3my\x1b[4;7mz\x1b[m\r\n", "red xyz\n"},
      {"title and other strings leave no text",
       "\x1b]0;my title\x07"
       "a\x1b[?25lb\x1b[?25h\r\n",
       "ab\n"},
      {"full-screen program that clears and moves the cursor",
       "old text\r\n\x1b[H\x1b[2Jtop\x1b[3;10Hthird\x1b[2;5Hsecond\x1b[1;1HT",
       "Top\n    second\n         third\n"},
      {"alternate screen leaves the main screen as it was, its last screen after it",
       "before\r\n\x1b[?1049h\x1b[H\x1b[2Jfull screen\x1b[20;1Hstatus\x1b[?1049lafter\r\n",
       "before\nafter\n" + kFull + "full screen\n" + std::string(18, '\n') + "status\n"},
      {"utf-8 name and a wide character", "Grüße, Jürgen 日本\r\nnext\r\n",
       "Grüße, Jürgen 日本\nnext\n"},
      {"a wrapped line is one line", a100 + "\r\nshort\r\n", a100 + "\nshort\n"},
      {"a full-width line does not join the next", b80 + "\r\nnext\r\n", b80 + "\nnext\n"},
      {"a line wrapped at a blank keeps it", w40 + w40 + "end\r\n", w40 + w40 + "end\n"},
      {"200 scrolled lines", Crlf(Lines(1, 200)), Lines(1, 200)},
      {"a wrapped line that scrolled off is one line",
       Crlf(Lines(1, 5)) + a100 + "\r\n" + Crlf(Lines(6, 60)),
       Lines(1, 5) + a100 + "\n" + Lines(6, 60)},
      {"wrapped at the bottom row", Crlf(Lines(1, 24)) + a100 + "\r\n" + Crlf(Lines(25, 70)),
       Lines(1, 24) + a100 + "\n" + Lines(25, 70)},
      {"a wrapped line that the screen's top edge splits",
       Crlf(Lines(1, 24)) + a100 + "\r\n" + Crlf(Lines(25, 47)),
       Lines(1, 24) + a100 + "\n" + Lines(25, 47)},
      {"a line longer than the screen", std::string(3000, 'z') + "\r\nend\r\n",
       std::string(3000, 'z') + "\nend\n"},
      {"what scrolls on the alternate screen is not kept",
       "main\r\n\x1b[?1049h" + Crlf(Lines(1, 60)) + "\x1b[?1049l",
       "main\n" + kFull + Lines(37, 60)},
      {"inserted and deleted lines", "a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[L\x1b[4;1H\x1b[M",
       "a\n\nb\nd\n"},
      {"reverse index at the top", "a\r\nb\x1b[H\x1bM", "\na\nb\n"},
      {"a scroll region below the top keeps nothing of what scrolls in it",
       "top\x1b[3;5r\x1b[3;1H" + Crlf(Lines(1, 6)), "top\n\nline 5\nline 6\n"},
      {"a repeat repeats the last character up to the row's end", "ab\x1b[3bc\r\n-\x1b[200b\r\n",
       "abbbbc\n" + std::string(80, '-') + "\n"},
      {"a repeat with nothing to repeat does nothing", "\x1b[5bx\x1b[1;10H\xcc\x81\x1b[3by\r\n",
       "x        y\n"},
      {"a repeat after a control or a sequence does nothing",
       "ab\x1b[m\x1b[2bc\rd\x1b[2b\x1b[2b\r\ne\n\x1b[2b\r\n", "ddd\ne\n"},
      {"C1 controls written in UTF-8 are dropped",
       "a\xc2\x85\xc2\x9b"
       "b\xc2\xc2\x85\xc2\xa9\r\n",
       "ab\ufffd©\n"},  // the lone lead byte before the last C1 is no character
      {"scroll up many lines at once keeps them", Crlf(Lines(1, 3)) + "\x1b[30S", Lines(1, 3)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Fed(c.bytes), c.expected) << c.name;
}

TEST(SessionScreen, BytesInPiecesGiveTheSameText) {
  // The 170 letters take three rows (80, 80 and 10). The tail has multi-byte characters, a colour
  // sequence, a dropped C1 control and a repeat, so feeding single bytes splits each of these and
  // the parser has to carry its state from call to call.
  std::string bytes = Crlf(Lines(1, 40)) + std::string(170, 'q') +
                      "\r\n\x1b[1;32mgrün\x1b[0m 日本\xc2\x85!\x1b[2b\r\n";
  SessionScreen whole, pieces;
  whole.Feed(bytes.data(), bytes.size());
  for (char c : bytes)
    pieces.Feed(&c, 1);
  EXPECT_EQ(pieces.Transcript(), whole.Transcript());
  // Comparing the two screens alone would pass if both were wrong in the same way, so the text
  // itself is checked too. The final "!" is repeated twice, giving three.
  EXPECT_EQ(whole.Transcript(), Lines(1, 40) + std::string(170, 'q') + "\ngrün 日本!!!\n");
}

TEST(SessionScreen, ScreenTextShowsTheRowsOnly) {
  SessionScreen screen;
  std::string bytes = Crlf(Lines(1, 30)) + std::string(85, 'x');
  screen.Feed(bytes.data(), bytes.size());
  // Unlike the transcript, the screen text breaks a wrapped line at the row's end: 80 letters,
  // then the other five.
  EXPECT_EQ(screen.ScreenText(), Lines(8, 30) + std::string(80, 'x') + "\nxxxxx\n");
  // An untouched screen gives an empty string, not 25 empty lines.
  EXPECT_EQ(SessionScreen().ScreenText(), "");
}

TEST(SessionScreen, CellsCarryColoursAttributesAndWidth) {
  SessionScreen screen;
  // SGR 0 after each styled letter keeps one letter's look from leaking into the next. The last
  // letter is followed by a combining acute accent, which takes no column of its own.
  std::string bytes =
      "\x1b[1;4;7;31;42mA\x1b[0m\x1b[38;5;202;48;2;10;20;30mB\x1b[0m\x1b[3mC\x1b[0m日e\u0301";
  screen.Feed(bytes.data(), bytes.size());

  TermCell a = screen.CellAt(0, 0);
  EXPECT_EQ(a.text, "A");
  EXPECT_TRUE(a.bold && a.underline && a.reverse && !a.italic);
  EXPECT_EQ(a.fg, (TermColor{TermColor::kIndexed, 1}));
  EXPECT_EQ(a.bg, (TermColor{TermColor::kIndexed, 2}));

  TermCell b = screen.CellAt(0, 1);
  EXPECT_EQ(b.fg, (TermColor{TermColor::kIndexed, 202}));
  // An RGB colour leaves the palette index at 0 and has its channels in the last three fields.
  EXPECT_EQ(b.bg, (TermColor{TermColor::kRgb, 0, 10, 20, 30}));
  EXPECT_FALSE(b.bold || b.underline || b.reverse);

  TermCell c = screen.CellAt(0, 2);
  EXPECT_TRUE(c.italic);
  EXPECT_EQ(c.fg, TermColor{});
  EXPECT_EQ(c.bg, TermColor{});

  // A wide character fills two columns: the left cell holds the text and width 2, the right one
  // only width 0. Code that walks a row has to skip cells of width 0.
  EXPECT_EQ(screen.CellAt(0, 3).text, "日");
  EXPECT_EQ(screen.CellAt(0, 3).width, 2);
  EXPECT_EQ(screen.CellAt(0, 4).width, 0);
  EXPECT_EQ(screen.CellAt(0, 5).text, "e\u0301");  // the combining mark stays with its letter
  EXPECT_EQ(screen.CellAt(0, 6), TermCell{});
  // Rows run from 0 to 24, so this asks for a cell outside the screen and gets the default cell.
  EXPECT_EQ(screen.CellAt(25, 0), TermCell{});

  TermCursor cursor = screen.Cursor();
  EXPECT_EQ(cursor.row, 0);
  // Three letters, two columns for the wide character and one for the accented letter put the
  // cursor at column 6, counted from 0.
  EXPECT_EQ(cursor.col, 6);
  EXPECT_TRUE(cursor.visible);
  screen.Feed("\x1b[?25l", 6);
  EXPECT_FALSE(screen.Cursor().visible);
}

// The first wide character lies in columns 1 and 2 and the second in 3 and 4, as cursor addresses
// count. Writing or erasing one half must blank the other half as well, or a cell of width 2 would
// stand beside a stranger. "x" at column 2, for example, leaves a blank, "x", the untouched second
// character and a blank.
TEST(SessionScreen, NoHalfOfAWideCharacterIsLeft) {
  struct {
    const char* bytes;
    const char* row;
  } cases[] = {
      {"日本\x1b[1;2Hx", " x本 "},  // the right half overwritten
      {"日本\x1b[1;3Hx", "日x  "},  // the left half of the second overwritten
      {"日本\x1b[1;2H\x1b[X", "  本 "},
      {"日本\x1b[1;4H\x1b[1K", "     "},
  };
  for (const auto& c : cases) {
    SessionScreen screen;
    screen.Feed(c.bytes, strlen(c.bytes));
    std::string row;
    for (int col = 0; col < 5; ++col) {
      TermCell cell = screen.CellAt(0, col);
      // The right half of a wide character adds nothing, so five columns may give fewer than five
      // characters.
      if (cell.width != 0)
        row += cell.text.empty() ? " " : cell.text;
    }
    EXPECT_EQ(row, c.row) << c.bytes;
  }
}

TEST(SessionScreen, ErasedCellsTakeThePenBackground) {
  SessionScreen screen;
  // Erasing fills the screen with the pen's background, here palette colour 4. Bold is switched on
  // only after the clear, so it belongs to the "x" and not to the blank cells.
  std::string bytes = "\x1b[44m\x1b[2J\x1b[1mx";
  screen.Feed(bytes.data(), bytes.size());
  TermCell blank = screen.CellAt(10, 10);
  EXPECT_EQ(blank.text, "");
  EXPECT_EQ(blank.bg, (TermColor{TermColor::kIndexed, 4}));
  EXPECT_FALSE(blank.bold);
}

TEST(SessionScreen, GenerationGrowsOnEveryChange) {
  SessionScreen screen;
  uint64_t g = screen.Generation();
  // The steps run on one screen, and each is compared with the value left by the one before.
  // Moving or hiding the cursor counts as a change just as new text does, so whoever redraws when
  // the number grows also follows the cursor.
  for (const char* bytes : {"x", "\x1b[5;5H", "\r\n", "\x1b[S", "\x1b[2J", "\x1b[?25l"}) {
    screen.Feed(bytes, strlen(bytes));
    EXPECT_GT(screen.Generation(), g) << bytes;
    g = screen.Generation();
  }
  screen.Feed("\x1b[31m", 5);  // a pen change alone shows nothing
  EXPECT_EQ(screen.Generation(), g);
}

TEST(SessionScreen, TranscriptIsCutAtItsCapKeepingTheEnd) {
  SessionScreen screen;
  std::string all;
  for (size_t i = 1; all.size() < 5 * 1024 * 1024; ++i) {
    // The run of dots goes from 1 to 70, so the longer lines pass 80 columns and wrap. The byte
    // counts below therefore hold only if wrapped rows are joined again.
    std::string line = "output line " + std::to_string(i) + " " + std::string(i % 70 + 1, '.');
    // Collects what an uncut transcript would hold, with "\n" for each CR LF fed. The number of
    // cut bytes is counted in this form, not in the bytes fed.
    all += line + "\n";
    line += "\r\n";
    screen.Feed(line.data(), line.size());
  }
  std::string t = screen.Transcript();
  EXPECT_LE(t.size(), SessionScreen::kTranscriptCap);
  // The cut may drop a little more than it must in order to reach a line's start, but the result
  // has to stay within 4096 bytes of the cap.
  EXPECT_GT(t.size(), SessionScreen::kTranscriptCap - 4096);
  // The first line is the notice about the cut, and everything after it is kept output.
  size_t eol = t.find('\n');
  std::string rest = t.substr(eol + 1);
  std::string cutLine =
      "[... " + std::to_string(all.size() - rest.size()) + " bytes of earlier output cut ...]";
  EXPECT_EQ(t.substr(0, eol), cutLine);
  // What is kept is the very end of what was fed, cut at a line's start.
  ASSERT_LE(rest.size(), all.size());
  // The assertion above ends the test if the kept part is longer than the whole, because the
  // unsigned subtraction would then wrap round and substr would throw.
  EXPECT_EQ(all.substr(all.size() - rest.size()), rest);
  EXPECT_EQ(all[all.size() - rest.size() - 1], '\n');
}

// Without a newline there is no line start to cut at, so the cut has to fall inside the line. The
// input is 48 chunks of 64 KiB, 3 MiB in all.
TEST(SessionScreen, OneEndlessLineIsCutToo) {
  SessionScreen screen;
  std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 48; ++i)
    screen.Feed(chunk.data(), chunk.size());
  std::string t = screen.Transcript();
  EXPECT_LE(t.size(), SessionScreen::kTranscriptCap);
  // Searching backwards from position 0 can match only there, so this tests for a prefix.
  EXPECT_EQ(t.rfind("[... ", 0), 0u);
  size_t eol = t.find('\n');
  // Skips the five characters of "[... ", and stoull stops at the blank behind the digits.
  uint64_t cut = std::stoull(t.substr(5));
  // The notice takes eol characters and its newline one more. The transcript's closing newline was
  // never fed, hence the 2. Cut and kept bytes must add up to exactly what went in.
  EXPECT_EQ(cut + (t.size() - eol - 2), 48u * chunk.size());  // the text plus its newline
}

// Only unmodified cursor keys differ between the two modes. With a modifier they keep the CSI
// form, as in "1;5A" for Ctrl and Up, where 5 is 1 plus 4 for Ctrl.
TEST(SessionScreen, KeysInNormalAndApplicationCursorMode) {
  struct {
    TermKey key;
    int mods;
    const char* normal;
    const char* application;
  } cases[] = {
      {TermKey::kUp, kModNone, "\x1b[A", "\x1bOA"},
      {TermKey::kLeft, kModNone, "\x1b[D", "\x1bOD"},
      {TermKey::kUp, kModCtrl, "\x1b[1;5A", "\x1b[1;5A"},
      {TermKey::kEnter, kModNone, "\r", "\r"},
      {TermKey::kBackspace, kModNone, "\x7f", "\x7f"},
      {TermKey::kTab, kModShift, "\x1b[Z", "\x1b[Z"},
      {TermKey::kPageDown, kModNone, "\x1b[6~", "\x1b[6~"},
      {TermKey::kDelete, kModNone, "\x1b[3~", "\x1b[3~"},
      {TermKey::kF1, kModNone, "\x1bOP", "\x1bOP"},
      {TermKey::kF5, kModNone, "\x1b[15~", "\x1b[15~"},
      {TermKey::kF12, kModNone, "\x1b[24~", "\x1b[24~"},
  };
  // One screen serves both loops, so the normal encodings have to be checked before application
  // mode is switched on.
  SessionScreen screen;
  for (const auto& c : cases)
    EXPECT_EQ(screen.EncodeKey(c.key, c.mods), c.normal);
  // EncodeKey also queues what it returns, so this clears the queue.
  screen.TakeOutput();
  screen.Feed("\x1b[?1h", 5);
  for (const auto& c : cases)
    EXPECT_EQ(screen.EncodeKey(c.key, c.mods), c.application) << c.application;
}

TEST(SessionScreen, CharactersAndAnswersGoToTheOutput) {
  SessionScreen screen;
  EXPECT_EQ(screen.EncodeChar('y'), "y");
  // The argument is a code point, and the result is its UTF-8 form, two bytes here.
  EXPECT_EQ(screen.EncodeChar(0xE9), "é");
  EXPECT_EQ(screen.EncodeChar('x', kModAlt), "\x1bx");
  // Ctrl keeps the low five bits of the letter: 0x63 becomes 0x03.
  EXPECT_EQ(screen.EncodeChar('c', kModCtrl), "\x03");
  screen.Feed("\x1b[5;10H\x1b[6n", 11);  // where is the cursor?
  // Typed characters and the screen's own answers share one queue in the order they arose. The
  // cursor report counts from 1, so it repeats the 5;10 that was just set.
  EXPECT_EQ(screen.TakeOutput(), "yé\x1bx\x03\x1b[5;10R");
  // Taking the output empties it, so no answer is handed to the program twice.
  EXPECT_EQ(screen.TakeOutput(), "");
}

}  // namespace

namespace {

// A sequence with more arguments than the terminal library's table holds, even with controls
// and other bytes between its escape and its "[", is cut to what the table holds; text without
// an escape keeps every separator, and so does text after an escape that "[" ended.
TEST(SessionScreen, OverlongArgumentListsAreCut) {
  std::string many(100, ':');
  // In the third case "$" is an intermediate byte, so the "[" after it ends the escape and opens
  // no control sequence; the colons and "2J" are then plain text. In the last case the "m" ends
  // the sequence, so the separators behind it are text again, however many arguments came before.
  struct {
    std::string lead, expected;
  } cases[] = {
      {"\x1b[", "after\n"},
      {"\x1b\x07\xd1[", "after\n"},
      {"\x1b$\xa5[", many + "2Jafter\n"},
      {"\x1b[?", "after\n"},
      {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31m",
       many + "2Jafter\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Fed(c.lead + many + "2Jafter\r\n"), c.expected) << c.lead;
  // The same kind of digits and semicolons with no escape before them must pass through unchanged.
  std::string text;
  for (int i = 1; i <= 20; ++i)
    text += std::to_string(i) + ";";
  EXPECT_EQ(Fed(text + "\r\n"), text + "\n");
}

// A string sequence cut by the end of what a read brought is not read on past it.
TEST(SessionScreen, AStringSequenceAtTheEndOfARead) {
  // The first read ends inside a device control string with no terminator. The open string has to
  // be remembered, so that the ST opening the second read closes it and only "done" shows.
  std::string bytes = "\x1b]0;title\x07\x1bP+q";
  SessionScreen screen;
  screen.Feed(bytes.data(), bytes.size());
  std::string rest = "\x1b\\done\r\n";
  screen.Feed(rest.data(), rest.size());
  EXPECT_EQ(screen.Transcript(), "done\n");
}

}  // namespace

TEST(SessionScreen, ModesFollowWhatTheProgramSet) {
  // The whole TermModes value is compared, so a sequence that also changes some other mode fails
  // its case. The lambdas start from the defaults and set only what should differ. Tracking and
  // encoding are separate values, 1002 and 1006 for example, and resetting tracking mode 1000
  // leaves an active 1003 alone. Of the key resources only number 4 counts, so setting resource 1
  // changes nothing.
  struct {
    const char* name;
    std::string bytes;
    TermModes expected;
  } cases[] = {
      {"nothing set", "text", TermModes{}},
      {"application cursor keys and keypad", "\x1b[?1h\x1b=",
       [] {
         TermModes m;
         m.appCursorKeys = m.appKeypad = true;
         return m;
       }()},
      {"keypad back to numeric", "\x1b=\x1b>", TermModes{}},
      {"mouse tracking with SGR encoding in one sequence", "\x1b[?1002;1006h",
       [] {
         TermModes m;
         m.mouseTracking = 1002;
         m.mouseEncoding = 1006;
         return m;
       }()},
      {"mouse off again", "\x1b[?1000h\x1b[?1006h\x1b[?1000l\x1b[?1006l", TermModes{}},
      {"another mode's reset leaves tracking on", "\x1b[?1003h\x1b[?1000l",
       [] {
         TermModes m;
         m.mouseTracking = 1003;
         return m;
       }()},
      {"bracketed paste, focus, hidden cursor, alternate screen",
       "\x1b[?2004h\x1b[?1004h\x1b[?25l\x1b[?1049h",
       [] {
         TermModes m;
         m.bracketedPaste = m.focusEvents = m.altScreen = true;
         m.cursorVisible = false;
         return m;
       }()},
      {"a full reset clears them",
       "\x1b[?1h\x1b[?2004h\x1b[?1000h\x1b"
       "c",
       TermModes{}},
      {"a soft reset clears the key modes", "\x1b[?1h\x1b=\x1b[!p", TermModes{}},
      {"modifyOtherKeys", "\x1b[>4;2m",
       [] {
         TermModes m;
         m.modifyOtherKeys = 2;
         return m;
       }()},
      {"modifyOtherKeys back with no level", "\x1b[>4;2m\x1b[>4m", TermModes{}},
      {"modifyOtherKeys disabled", "\x1b[>4;1m\x1b[>4n", TermModes{}},
      {"every key resource back", "\x1b[>4;2m\x1b[>m", TermModes{}},
      {"modifyOtherKeys after a full reset",
       "\x1b[>4;2m\x1b"
       "c",
       TermModes{}},
      {"another key resource", "\x1b[>1;2m", TermModes{}},
  };
  for (const auto& c : cases) {
    SessionScreen screen;
    screen.Feed(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(screen.Modes() == c.expected) << c.name;
  }
}

namespace {

// Text outside a sequence is never lost, whatever sequences stand before it; what strings hold
// never shows, and a malformed sequence takes no text with it but its own bytes.
TEST(SessionScreen, SequencesEndWhereTheStandardEndsThem) {
  std::string backup = "Backup starting\r\n";
  // An octal escape has at most three digits, so "\0337" is an escape followed by "7", which saves
  // the cursor, and "\0338" restores it. Each progress text therefore starts at the same cell and
  // overwrites the one before, leaving only 3/3.
  for (int i = 1; i <= 3; ++i)
    backup += "\0337Progress: " + std::to_string(i) + "/3\0338";
  backup += "\r\nPhase 2: copied 120 files\r\nEnd of backup\r\n";
  // BEL ends an OSC but not a device control string, so in the case with "1$r" the BEL, the line
  // break and the "x" stay hidden until ST. CAN (030) and SUB (032) cancel a string of either
  // kind. A line feed inside a control sequence is carried out at once without ending it: after
  // "x" it moves down one row in column 1, and "red" then follows there, with one blank before it.
  struct {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"a progress line saved and restored", backup,
       "Backup starting\nProgress: 3/3\nPhase 2: copied 120 files\nEnd of backup\n"},
      {"keypad modes before a P", "\x1b=Pay\x1b>Pal\x1b[?1l\x1b>Press a key\r\n",
       "PayPalPress a key\n"},
      {"a designation before a P", "\x1b(BPlain \x1b)0Page\r\n", "Plain Page\n"},
      {"an intermediate ends at a final byte that opens strings elsewhere",
       "\x1b(Pone \x1b#[two \x1b ]three\r\n", "one two three\n"},
      {"a device control string to its end", "a\x1bPq#0;1;2~~\x1b\\b\x1bP1$r\x07\r\nx\x1b\\c\r\n",
       "abc\n"},
      {"an escape in a device control string starts a sequence", "a\x1bP$q\x1b[1mb\r\n", "ab\n"},
      {"a device control string cancelled", "a\x1bPqdata\030b\x1bPmore\032c\r\n", "abc\n"},
      {"OSC ended by BEL and by ST", "a\x1b]0;title\007b\x1b]2;t\x1b\\c\r\n", "abc\n"},
      {"controls in an OSC are not run", "a\x1b]0;ti\r\n\x08tle\007b\r\n", "ab\n"},
      {"an OSC too long to keep", "a\x1b]52;c;" + std::string(10000, 'A') + "\007b\r\n", "ab\n"},
      {"APC, PM and SOS never show",
       "a\x1b_Gf=24;hidden\x1b\\b\x1b^private\x1b\\c\x1bXsos text\x1b\\d\r\n", "abcd\n"},
      {"a string cancelled by SUB", "a\x1bXhidden\032b\x1b_x\030c\r\n", "abc\n"},
      {"controls in a control sequence run where they stand", "x\x1b[1\n;31mred\r\n", "x\n red\n"},
      {"an escape in a control sequence starts anew", "a\x1b[31\x1b[1mb\r\n", "ab\n"},
      {"a marker inside the parameters spoils the sequence whole", "a\x1b[1?2hb\x1b[1$?qc\r\n",
       "abc\n"},
      {"an unknown escape with an intermediate", "\x1b Fok\x1b%Gok\r\n", "okok\n"},
      {"ST alone", "a\x1b\\b\r\n", "ab\n"},
      {"CSI s saves the cursor and does not home it", "abc\x1b[sd\x1b[ue\r\n", "abce\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Fed(c.bytes), c.expected) << c.name;
    // The same bytes one at a time put a read boundary inside each sequence, so no decision may
    // depend on seeing a terminator in the same read.
    SessionScreen pieces;
    for (char ch : c.bytes)
      pieces.Feed(&ch, 1);
    EXPECT_EQ(pieces.Transcript(), c.expected) << c.name << ", a byte at a time";
  }
}

// Builds one row as text: right halves of wide characters are skipped, empty cells become blanks
// and trailing blanks are dropped. For a row with nothing but blanks the search gives npos, and
// adding 1 wraps it to 0, so the result is empty.
std::string Row(const SessionScreen& screen, int row) {
  std::string text;
  for (int col = 0; col < SessionScreen::kCols; ++col) {
    TermCell cell = screen.CellAt(row, col);
    if (cell.width != 0)
      text += cell.text.empty() ? " " : cell.text;
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// In the line drawing set "q" and "x" print as a horizontal and a vertical line, so the two
// letters after the restore show which set is active. The "qq" written after the save starts at
// the saved position and is overwritten, which leaves just those two cells in the row.
TEST(SessionScreen, RestoringTheCursorRestoresItsCharacterSets) {
  struct {
    const char* name;
    const char* bytes;
    const char* row;
  } cases[] = {
      {"G0 line drawing saved", "\x1b(0\0337\x1b(Bqq\0338qx", "─│"},
      {"shift to G1 saved", "\x1b)0\x0e\0337\x0fqq\0338qx", "─│"},
      {"CSI s and CSI u", "\x1b(0\x1b[s\x1b(Bab\x1b[uqx", "─│"},
      {"ASCII saved, line drawing set after", "\0337\x1b(0qq\0338qx", "qx"},
      {"leaving the alternate screen", "\x1b(0\x1b[?1049h\x1b(B\x1b[?1049lqx", "─│"},
      {"a full reset forgets what was saved", "\x1b(0\0337\033c\0338qx", "qx"},
  };
  for (const auto& c : cases) {
    SessionScreen screen;
    screen.Feed(c.bytes, strlen(c.bytes));
    EXPECT_EQ(Row(screen, 0), c.row) << c.name;
  }
}

TEST(SessionScreen, RestoringTheCursorKeepsItsVisibilityAndRestoresOriginMode) {
  SessionScreen hidden;
  // The cursor was visible when it was saved and hidden afterwards. The restore must not bring the
  // visibility back.
  std::string bytes = "\0337\x1b[?25l\0338";
  hidden.Feed(bytes.data(), bytes.size());
  EXPECT_FALSE(hidden.Cursor().visible);

  SessionScreen origin;
  // Origin mode is on when saved, switched off, then restored. Home then means the top of the
  // scroll region, row 5, which is index 4. With origin mode still off, the "x" would land in row
  // 0.
  bytes = "\x1b[5;10r\x1b[?6h\0337\x1b[?6l\0338\x1b[Hx";
  origin.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(Row(origin, 4), "x");
}

// Both setting and resetting the column mode clear the screen and home the cursor, but the width
// stays at 80. The third sequence has the mode as a second parameter, so the whole list has to be
// read.
TEST(SessionScreen, ColumnModeClearsAndHomesAtTheSameSize) {
  for (const char* mode : {"\x1b[?3h", "\x1b[?3l", "\x1b[?1;3h"}) {
    SessionScreen screen;
    std::string bytes = std::string("\x1b[44mtext\x1b[5;5Hmore") + mode + "x";
    screen.Feed(bytes.data(), bytes.size());
    EXPECT_EQ(screen.ScreenText(), "x\n") << mode;
    // The last cell of the last row shows that the clear reached the whole screen and used the
    // pen's background, which the mode change left as it was.
    EXPECT_EQ(screen.CellAt(24, 79).bg, (TermColor{TermColor::kIndexed, 4})) << mode;
    EXPECT_EQ(screen.Cursor().row, 0);
    EXPECT_EQ(screen.Cursor().col, 1);
  }
}

// A full-screen program's run keeps what it showed last, even when it cleared the screen
// before it left.
TEST(SessionScreen, TheLastFullScreenIsKept) {
  // A clear must not lose what the screen showed just before it, whether it comes as 2J or as J
  // from the top left. Entering the alternate screen keeps the cursor where it was, so after
  // "shell" and a line break "top" lands on the second row, which explains the empty line before
  // it. If the screen never held text, the marker line is left out as well.
  struct {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"left as it was", "\x1b[?1049h\x1b[H\x1b[2Jedit me\x1b[?1049l", kFull + "edit me\n"},
      {"cleared before it left", "\x1b[?1049h\x1b[2Jmenu\x1b[H\x1b[2J\x1b[?1049l",
       kFull + "menu\n"},
      {"cleared from the top left", "\x1b[?1049h\x1b[3;1Hbox\x1b[H\x1b[J\x1b[?1049l",
       kFull + "\n\nbox\n"},
      {"a second screen replaces the first", "\x1b[?1049hone\x1b[?1049l\x1b[?47htwo\x1b[?47l",
       kFull + "two\n"},
      {"still on it at the end", "shell\r\n\x1b[?1049htop\x1b[2J", "shell\n" + kFull + "\ntop\n"},
      {"a blank full screen keeps nothing", "\x1b[?1049h\x1b[?1049l", ""},
      {"a full reset goes back to the normal screen", "shell\r\n\x1b[?1049hfull\033cafter",
       "after\n" + kFull + "\nfull\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Fed(c.bytes), c.expected) << c.name;
}

// Complete sequences of every kind, none of which moves the cursor or erases, placed at random
// between and inside known lines and fed in random pieces: the lines come out whole.
TEST(SessionScreen, NoLineIsLostAmongRandomSequences) {
  // The fixed seed makes a failure repeat from run to run of the same build.
  std::mt19937 random(20261224);
  // Gives 0 to n - 1, so n must not be 0.
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto anyOf = [&](const std::string& from) { return std::string(1, from[pick(from.size())]); };
  auto number = [&] { return std::to_string(pick(300)); };
  // Gives up to 11 bytes, among them controls, halves of a UTF-8 character and letters that open
  // strings after an escape. It has no ESC, CAN, SUB or BEL, so a string can end only where the
  // generators below put the terminator.
  auto payload = [&] {
    std::string s;
    for (size_t n = pick(12); n > 0; --n)
      s += anyOf("abcPXQ[]^_;:0123 \x08\r\n\t\x7f\xc3\xa9");
    return s;
  };
  // A new generator must keep the cursor and the text untouched, or the expected lines no longer
  // hold. Where final bytes such as J, K or H appear, a marker or an intermediate inside the
  // sequence spoils it, so nothing is erased or moved. The device control strings have a BEL in
  // the middle that must not end them.
  const std::vector<std::function<std::string()>> kinds = {
      [&] { return "\x1b" + anyOf("=>7NOZ1<"); },
      [&] { return "\x1b" + anyOf("()*+") + anyOf("BAP[]"); },
      [&] { return "\x1b" + anyOf(" #%") + anyOf(" !\"/") + anyOf("FGP[]^_X@~"); },
      [&] { return "\x1b[" + number() + ";" + number() + ":" + number() + "m"; },
      [&] { return "\x1b[?" + anyOf("14") + anyOf("hl") + "\x1b[?25h\x1b[?2004" + anyOf("hl"); },
      [&] { return "\x1b[" + number() + " q\x1b[" + anyOf("56") + "n\x1b[c\x1b[>c\x1b[14t"; },
      [&] { return "\x1b[" + number() + anyOf("?<=>") + number() + anyOf("hlmJKHfrP"); },
      [&] { return "\x1b[" + number() + "$" + anyOf("0?;") + anyOf("pqHJ"); },
      [&] { return "\x1b]" + number() + ";" + payload() + (pick(2) ? "\x07" : "\x1b\\"); },
      [&] { return "\x1bP" + number() + "$q" + payload() + "\x07" + payload() + "\x1b\\"; },
      [&] { return "\x1b" + anyOf("X^_") + payload() + "\x1b\\"; },
      [&] { return "\x1b" + anyOf("PX^_]") + payload() + anyOf("\x18\x1a"); },
      [&] { return "\x1b[1;2" + payload().substr(0, 0) + "\x18"; },
  };
  std::string bytes, expected;
  for (int line = 1; line <= 400; ++line) {
    // "P", "[" and "]" would open strings or sequences after an escape, so a parser that ends the
    // preceding sequence too late swallows them and the line comes out short.
    std::string text = "known line " + std::to_string(line) + " Phase P [x] ok";
    expected += text + "\n";
    // Runs one step past the last character, so a sequence can also stand at the line's end.
    for (size_t i = 0; i <= text.size(); ++i) {
      if (pick(4) == 0)
        bytes += kinds[pick(kinds.size())]();
      if (i < text.size())
        bytes += text[i];
    }
    bytes += "\x1b[m\r\n";
  }
  SessionScreen screen;
  for (size_t at = 0; at < bytes.size();) {
    // Pieces of 1 to 40 bytes, capped at what is left, put read boundaries at random places in
    // sequences and characters.
    size_t n = std::min(bytes.size() - at, 1 + pick(40));
    screen.Feed(bytes.data() + at, n);
    at += n;
  }
  std::istringstream got(screen.Transcript()), want(expected);
  std::string gotLine, wantLine;
  // Stops after five wrong lines, since one lost line break would shift and fail all the lines
  // after it.
  int wrong = 0;
  while (std::getline(want, wantLine) && wrong < 5) {
    std::getline(got, gotLine);
    if (gotLine != wantLine)
      ADD_FAILURE() << "line " << wantLine << ": " << gotLine << " (" << ++wrong << ")";
  }
  // Nothing may follow the last expected line, so text leaking out of a string at the end is
  // caught too.
  EXPECT_FALSE(std::getline(got, gotLine)) << gotLine;
}

}  // namespace

// Report requests are answered by the screen itself, once, as a terminal of 80 x 25 answers
// them; a viewer's own terminal never sees them.
TEST(SessionScreen, ReportRequestsAreAnsweredByTheScreen) {
  // The size in pixels follows from cells of 8 by 16: 80 times 8 is 640 and 25 times 16 is 400.
  // Expecting an exact answer also catches a reply sent twice.
  struct {
    const char* request;
    std::string answer;
  } cases[] = {
      {"\x1b[18t", "\x1b[8;25;80t"},
      {"\x1b[14t", "\x1b[4;400;640t"},
      {"\x1b[21t", "\x1b]l\x1b\\"},  // no title played back as input
      {"\x1b]10;?\x07", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
      {"\x1b]11;?\x1b\\", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
      {"\x1b[6n", "\x1b[1;1R"},
      {"\x1b]0;a title\x07", ""},
      {"\x1b[8;40;120t", ""},  // a resize is no report, and this screen keeps its size
  };
  for (const auto& c : cases) {
    SessionScreen screen;
    std::string in = c.request;
    screen.Feed(in.data(), in.size());
    // The message leaves out the leading escape, so a failure does not send a live sequence to the
    // terminal that shows the log.
    EXPECT_EQ(screen.TakeOutput(), c.answer) << in.substr(1);
  }
}

namespace {

// A cell's look: what CellAt gives but its text and width.
TermCell LookAt(const SessionScreen& screen, int row, int col) {
  TermCell cell = screen.CellAt(row, col);
  cell.text.clear();
  cell.width = 1;
  return cell;
}

TermColor Index(uint8_t i) {
  return TermColor{TermColor::kIndexed, i};
}
TermColor Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return TermColor{TermColor::kRgb, 0, r, g, b};
}

// As xterm reads SGR (and tmux, where they agree): each case's "x" has the look given.
TEST(SessionScreen, SgrIsReadAsXtermReadsIt) {
  // Each expected look starts from a default cell and names only the differences, so a stray
  // attribute fails the comparison.
  auto look = [](auto change) {
    TermCell cell;
    change(cell);
    return cell;
  };
  auto plain = look([](TermCell&) {});
  // In "4;58;5;1" the 5 and the 1 belong to the underline colour; read one by one they would mean
  // blink and bold. In the colon form the number of fields decides: three values after the 2 are
  // R, G and B, while with four the first is the colour space, which may be empty, and is skipped.
  // After a complete colour, reading goes on with the next parameter, so "38;5;1;4" gives palette
  // colour 1 and then an underline.
  struct {
    const char* name;
    const char* sgr;
    TermCell expected;
  } cases[] = {
      {"58;5;N is an underline colour, not blink and bold", "\x1b[4;58;5;1m", look([](TermCell& c) {
         c.underline = kUnderlineSingle;
         c.underlineColor = Index(1);
       })},
      {"58;2;R;G;B takes its three values", "\x1b[58;2;1;2;3m",
       look([](TermCell& c) { c.underlineColor = Rgb(1, 2, 3); })},
      {"the colon form with an empty colour space", "\x1b[38:2::1:2:3m",
       look([](TermCell& c) { c.fg = Rgb(1, 2, 3); })},
      {"the colon form without the colour space", "\x1b[38:2:1:2:3m",
       look([](TermCell& c) { c.fg = Rgb(1, 2, 3); })},
      {"the colon form with a colour space", "\x1b[48:2:0:7:8:9m",
       look([](TermCell& c) { c.bg = Rgb(7, 8, 9); })},
      {"an index in the colon form", "\x1b[48:5:202;58:5:9m", look([](TermCell& c) {
         c.bg = Index(202);
         c.underlineColor = Index(9);
       })},
      {"an underline colour in the colon form", "\x1b[58:2::9:8:7m",
       look([](TermCell& c) { c.underlineColor = Rgb(9, 8, 7); })},
      {"sub-parameters of any other parameter leave it out", "\x1b[1:5;3:1;4:9m", plain},
      {"what follows a colour is read again", "\x1b[38;5;1;4;48;2;1;2;3;1m", look([](TermCell& c) {
         c.fg = Index(1);
         c.bg = Rgb(1, 2, 3);
         c.underline = kUnderlineSingle;
         c.bold = true;
       })},
      {"underline styles", "\x1b[4:3m", look([](TermCell& c) { c.underline = kUnderlineCurly; })},
      {"21 is a double underline", "\x1b[21m",
       look([](TermCell& c) { c.underline = kUnderlineDouble; })},
      {"4:0 ends the underline", "\x1b[4;4:0m", plain},
      {"dim, blink, hidden, struck through, overlined", "\x1b[2;6;8;9;53m",
       look([](TermCell& c) { c.dim = c.blink = c.hidden = c.strike = c.overline = true; })},
      {"and each ended", "\x1b[1;2;5;8;9;53;4:2;58;5;1m\x1b[22;25;28;29;55;24;59m", plain},
      {"SGR 0 ends the underline colour too", "\x1b[4;58;5;1;31m\x1b[m", plain},
      {"an index past 255 is the default colour", "\x1b[31;38;5;300m", plain},
      {"modifyOtherKeys is no SGR", "\x1b[>4;2m", plain},
  };
  for (const auto& c : cases) {
    SessionScreen screen;
    std::string bytes = std::string(c.sgr) + "x";
    screen.Feed(bytes.data(), bytes.size());
    // The letter has to be in the first cell, which shows that no part of the sequence was
    // printed. LookAt clears the text, so the comparison below would not notice.
    EXPECT_EQ(screen.CellAt(0, 0).text, "x") << c.name;
    EXPECT_TRUE(LookAt(screen, 0, 0) == c.expected) << c.name;
  }
}

// A screen holds as many underline colours at once as its table has slots; one more is
// drawn in the text's colour, and a slot that no cell uses any more is taken again.
TEST(SessionScreen, UnderlineColoursBeyondTheTableAreTheDefault) {
  SessionScreen screen;
  // Takes row and column from 0 and adds 1 for the cursor address, then writes one underlined "x"
  // in the given palette colour.
  auto put = [&](int row, int col, int index) {
    std::string bytes = "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) +
                        "H\x1b[4;58;5;" + std::to_string(index) + "mx";
    screen.Feed(bytes.data(), bytes.size());
  };
  // Fills the table with 63 different colours, 40 to a row. The last, number 62, lands in row 1,
  // column 22.
  for (int i = 0; i < 63; ++i)
    put(i / 40, i % 40, i);
  put(5, 0, 100);
  EXPECT_EQ(screen.CellAt(1, 22).underlineColor, Index(62));
  EXPECT_EQ(screen.CellAt(5, 0).underlineColor, TermColor{}) << "no slot left";
  std::string over = "\x1b[1;1H\x1b[0mx";  // colour 0 is on the screen no more
  screen.Feed(over.data(), over.size());
  // The colour now takes the slot that colour 0 gave up. The checks after it make sure that
  // reusing the slot did not recolour cells still holding other colours.
  put(6, 0, 200);
  EXPECT_EQ(screen.CellAt(6, 0).underlineColor, Index(200));
  EXPECT_EQ(screen.CellAt(1, 22).underlineColor, Index(62));
  EXPECT_EQ(screen.CellAt(0, 1).underlineColor, Index(1));
}

// A cursor restore (DECRC, CSI u, leaving 1048 or 1049) with nothing saved homes the cursor
// with the default pen and character sets, as xterm's documentation has it; what was saved is
// restored.
TEST(SessionScreen, ARestoreWithNothingSavedSetsTheDefaults) {
  // The escapes stand in literals of their own because a hex escape takes in every hex digit that
  // follows, so "\x1b" and "7" written together would be one oversized number.
  const std::pair<std::string, std::string> kSaveAndRestore[] = {
      {"\x1b"
       "7",
       "\x1b"
       "8"},
      {"\x1b[s", "\x1b[u"},
      {"\x1b[?1048h", "\x1b[?1048l"},
      {"\x1b[?1049h", "\x1b[?1049l"},
  };
  for (const auto& [save, restore] : kSaveAndRestore) {
    // Each save and restore pair goes through the same cases. The first four have nothing saved at
    // the restore, so "q" lands at the top left as a plain letter. In the last one the cursor was
    // saved at 2;3 with a red pen and line drawing, so it appears at row 1, column 2 as a
    // horizontal line. For mode 1049 the restore also goes back to the main screen, and the "q" is
    // looked for there.
    struct {
      const char* name;
      std::string bytes;
      int row, col;  // where the "q" lands
      TermColor fg;
      const char* text;
    } cases[] = {
        {"first", restore + "q", 0, 0, TermColor{}, "q"},
        {"after a pen, a character set and a move", "\x1b[1;31;44m\x1b(0\x1b[5;20H" + restore + "q",
         0, 0, TermColor{}, "q"},
        {"after a soft reset forgot it",
         "\x1b[5;20H\x1b[31m" + save + "\x1b[!p\x1b[3;3H" + restore + "q", 0, 0, TermColor{}, "q"},
        {"after a full reset forgot it",
         "\x1b[31m" + save +
             "\x1b"
             "c\x1b[32m\x1b(0" +
             restore + "q",
         0, 0, TermColor{}, "q"},
        {"saved", "\x1b[2;3H\x1b[31m\x1b(0" + save + "\x1b[0m\x1b(B\x1b[H" + restore + "q", 1, 2,
         Index(1), "\xe2\x94\x80"},
    };
    for (const auto& c : cases) {
      SessionScreen screen;
      screen.Feed(c.bytes.data(), c.bytes.size());
      TermCell cell = screen.CellAt(c.row, c.col);
      EXPECT_EQ(cell.text, c.text) << c.name << " " << restore.substr(1);
      EXPECT_EQ(cell.fg, c.fg) << c.name << " " << restore.substr(1);
      EXPECT_EQ(cell.bg, TermColor{}) << c.name << " " << restore.substr(1);
      EXPECT_FALSE(cell.bold) << c.name << " " << restore.substr(1);
    }
  }
}

// The rows of `tvxctl screen --color` as tmux 3.3a's capture-pane -e writes the same screen.
TEST(SessionScreen, ColourRowsAreWrittenAsACaptureWithEscapes) {
  // Turning an attribute off is written as a full reset that names what is still on, followed by
  // both default colours: when blink ends and strike stays, the row has "0;9", then 39 and 49.
  // Going back to the default text colour alone needs only 39. Blanks at the row's end are
  // dropped, even with a coloured background, as in the last case.
  struct {
    const char* bytes;
    const char* row;
  } cases[] = {
      {"\x1b[2mfaint\x1b[22m end", "\x1b[2mfaint\x1b[0m\x1b[39m\x1b[49m end"},
      {"\x1b[1;2mO\x1b[22mP", "\x1b[1;2mO\x1b[0m\x1b[39m\x1b[49mP"},
      {"\x1b[4;58;5;1mK\x1b[58;2;1;2;3mL\x1b[59mM\x1b[0m",
       "\x1b[4m\x1b[58;5;1mK\x1b[58;2;1;2;3mL\x1b[0;4m\x1b[39m\x1b[49mM"},
      {"a\x1b[8msecret\x1b[0m b", "a\x1b[8msecret\x1b[0m\x1b[39m\x1b[49m b"},
      {"\x1b[5;9mx\x1b[25my", "\x1b[5;9mx\x1b[0;9m\x1b[39m\x1b[49my"},
      {"\x1b[4:3mcurly\x1b[4:0m x", "\x1b[4:3mcurly\x1b[0m\x1b[39m\x1b[49m x"},
      {"\x1b[53mo\x1b[55m x", "\x1b[53mo\x1b[0m\x1b[39m\x1b[49m x"},  // tmux: 5:3
      {"\x1b[31mred\x1b[0m ", "\x1b[31mred\x1b[39m"},
      {"\x1b[41m\x1b[2K\x1b[0mtext", "text"},
  };
  for (const auto& c : cases) {
    SessionScreen screen;
    screen.Feed(c.bytes, strlen(c.bytes));
    // The cells are laid out row by row, 80 to a row, so the cell at row r and column c has index
    // r * 80 + c.
    std::vector<TermCell> cells;
    for (int row = 0; row < SessionScreen::kRows; ++row)
      for (int col = 0; col < SessionScreen::kCols; ++col)
        cells.push_back(screen.CellAt(row, col));
    EXPECT_EQ(CapturedRows(cells, SessionScreen::kRows, SessionScreen::kCols, true)[0], c.row)
        << c.bytes;
  }
}

}  // namespace
