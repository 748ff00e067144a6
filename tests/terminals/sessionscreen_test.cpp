#include "terminals/sessionscreen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Fed(const std::string& bytes) {
  SessionScreen screen;
  screen.Feed(bytes.data(), bytes.size());
  return screen.Transcript();
}

std::string Lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

TEST(SessionScreen, TranscriptOfByteStreams) {
  const std::string a100(100, 'a'), b80(80, 'b');
  const std::string w40 = std::string(39, 'w') + " ";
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
      {"alternate screen leaves the main screen as it was",
       "before\r\n\x1b[?1049h\x1b[H\x1b[2Jfull screen\x1b[20;1Hstatus\x1b[?1049lafter\r\n",
       "before\nafter\n"},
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
       "main\r\n\x1b[?1049h" + Crlf(Lines(1, 60)) + "\x1b[?1049l", "main\n"},
      {"inserted and deleted lines", "a\r\nb\r\nc\r\nd\x1b[2;1H\x1b[L\x1b[4;1H\x1b[M",
       "a\n\nb\nd\n"},
      {"reverse index at the top", "a\r\nb\x1b[H\x1bM", "\na\nb\n"},
      {"a scroll region below the top keeps nothing of what scrolls in it",
       "top\x1b[3;5r\x1b[3;1H" + Crlf(Lines(1, 6)), "top\n\nline 5\nline 6\n"},
      {"a repeat repeats the last character up to the row's end", "ab\x1b[3bc\r\n-\x1b[200b\r\n",
       "abbbbc\n" + std::string(80, '-') + "\n"},
      {"a repeat with nothing to repeat does nothing", "\x1b[5bx\x1b[1;10H\xcc\x81\x1b[3by\r\n",
       "x        y\n"},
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
  std::string bytes = Crlf(Lines(1, 40)) + std::string(170, 'q') +
                      "\r\n\x1b[1;32mgrün\x1b[0m 日本\xc2\x85!\x1b[2b\r\n";
  SessionScreen whole, pieces;
  whole.Feed(bytes.data(), bytes.size());
  for (char c : bytes)
    pieces.Feed(&c, 1);
  EXPECT_EQ(pieces.Transcript(), whole.Transcript());
  EXPECT_EQ(whole.Transcript(), Lines(1, 40) + std::string(170, 'q') + "\ngrün 日本!!!\n");
}

TEST(SessionScreen, ScreenTextShowsTheRowsOnly) {
  SessionScreen screen;
  std::string bytes = Crlf(Lines(1, 30)) + std::string(85, 'x');
  screen.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(screen.ScreenText(), Lines(8, 30) + std::string(80, 'x') + "\nxxxxx\n");
  EXPECT_EQ(SessionScreen().ScreenText(), "");
}

TEST(SessionScreen, CellsCarryColoursAttributesAndWidth) {
  SessionScreen screen;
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
  EXPECT_EQ(b.bg, (TermColor{TermColor::kRgb, 0, 10, 20, 30}));
  EXPECT_FALSE(b.bold || b.underline || b.reverse);

  TermCell c = screen.CellAt(0, 2);
  EXPECT_TRUE(c.italic);
  EXPECT_EQ(c.fg, TermColor{});
  EXPECT_EQ(c.bg, TermColor{});

  EXPECT_EQ(screen.CellAt(0, 3).text, "日");
  EXPECT_EQ(screen.CellAt(0, 3).width, 2);
  EXPECT_EQ(screen.CellAt(0, 4).width, 0);
  EXPECT_EQ(screen.CellAt(0, 5).text, "e\u0301");  // the combining mark stays with its letter
  EXPECT_EQ(screen.CellAt(0, 6), TermCell{});
  EXPECT_EQ(screen.CellAt(25, 0), TermCell{});

  TermCursor cursor = screen.Cursor();
  EXPECT_EQ(cursor.row, 0);
  EXPECT_EQ(cursor.col, 6);
  EXPECT_TRUE(cursor.visible);
  screen.Feed("\x1b[?25l", 6);
  EXPECT_FALSE(screen.Cursor().visible);
}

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
      if (cell.width != 0)
        row += cell.text.empty() ? " " : cell.text;
    }
    EXPECT_EQ(row, c.row) << c.bytes;
  }
}

TEST(SessionScreen, ErasedCellsTakeThePenBackground) {
  SessionScreen screen;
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
  for (int i = 1; all.size() < 5 * 1024 * 1024; ++i) {
    std::string line = "output line " + std::to_string(i) + " " + std::string(i % 70 + 1, '.');
    all += line + "\n";
    line += "\r\n";
    screen.Feed(line.data(), line.size());
  }
  std::string t = screen.Transcript();
  EXPECT_LE(t.size(), SessionScreen::kTranscriptCap);
  EXPECT_GT(t.size(), SessionScreen::kTranscriptCap - 4096);
  size_t eol = t.find('\n');
  std::string rest = t.substr(eol + 1);
  std::string cutLine =
      "[... " + std::to_string(all.size() - rest.size()) + " bytes of earlier output cut ...]";
  EXPECT_EQ(t.substr(0, eol), cutLine);
  // What is kept is the very end of what was fed, cut at a line's start.
  ASSERT_LE(rest.size(), all.size());
  EXPECT_EQ(all.substr(all.size() - rest.size()), rest);
  EXPECT_EQ(all[all.size() - rest.size() - 1], '\n');
}

TEST(SessionScreen, OneEndlessLineIsCutToo) {
  SessionScreen screen;
  std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 48; ++i)
    screen.Feed(chunk.data(), chunk.size());
  std::string t = screen.Transcript();
  EXPECT_LE(t.size(), SessionScreen::kTranscriptCap);
  EXPECT_EQ(t.rfind("[... ", 0), 0u);
  size_t eol = t.find('\n');
  uint64_t cut = std::stoull(t.substr(5));
  EXPECT_EQ(cut + (t.size() - eol - 2), 48u * chunk.size());  // the text plus its newline
}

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
  SessionScreen screen;
  for (const auto& c : cases)
    EXPECT_EQ(screen.EncodeKey(c.key, c.mods), c.normal);
  screen.TakeOutput();
  screen.Feed("\x1b[?1h", 5);
  for (const auto& c : cases)
    EXPECT_EQ(screen.EncodeKey(c.key, c.mods), c.application) << c.application;
}

TEST(SessionScreen, CharactersAndAnswersGoToTheOutput) {
  SessionScreen screen;
  EXPECT_EQ(screen.EncodeChar('y'), "y");
  EXPECT_EQ(screen.EncodeChar(0xE9), "é");
  EXPECT_EQ(screen.EncodeChar('x', kModAlt), "\x1bx");
  EXPECT_EQ(screen.EncodeChar('c', kModCtrl), "\x03");
  screen.Feed("\x1b[5;10H\x1b[6n", 11);  // where is the cursor?
  EXPECT_EQ(screen.TakeOutput(), "yé\x1bx\x03\x1b[5;10R");
  EXPECT_EQ(screen.TakeOutput(), "");
}

}  // namespace

namespace {

// A sequence with more arguments than the terminal library's table holds, even with controls
// and other bytes between its escape and its "[", is cut to what the table holds; text without
// an escape keeps every separator.
TEST(SessionScreen, OverlongArgumentListsAreCut) {
  std::string many(100, ':');
  for (const std::string& lead : {std::string("\x1b["), std::string("\x1b\x07\xd1["),
                                  std::string("\x1b$\xa5[")}) {
    EXPECT_EQ(Fed(lead + many + "2Jafter\r\n"), "after\n") << lead.size();
  }
  std::string text;
  for (int i = 1; i <= 20; ++i) text += std::to_string(i) + ";";
  EXPECT_EQ(Fed(text + "\r\n"), text + "\n");
}

// A string sequence cut by the end of what a read brought is not read on past it.
TEST(SessionScreen, AStringSequenceAtTheEndOfARead) {
  std::string bytes = "\x1b]0;title\x07\x1bP+q";
  SessionScreen screen;
  screen.Feed(bytes.data(), bytes.size());
  std::string rest = "\x1b\\done\r\n";
  screen.Feed(rest.data(), rest.size());
  EXPECT_EQ(screen.Transcript(), "done\n");
}

}  // namespace

TEST(SessionScreen, ModesFollowWhatTheProgramSet) {
  struct {
    const char* name;
    std::string bytes;
    TermModes expected;
  } cases[] = {
      {"nothing set", "text", TermModes{}},
      {"application cursor keys and keypad", "\x1b[?1h\x1b=", [] {
         TermModes m;
         m.appCursorKeys = m.appKeypad = true;
         return m;
       }()},
      {"keypad back to numeric", "\x1b=\x1b>", TermModes{}},
      {"mouse tracking with SGR encoding in one sequence", "\x1b[?1002;1006h", [] {
         TermModes m;
         m.mouseTracking = 1002;
         m.mouseEncoding = 1006;
         return m;
       }()},
      {"mouse off again", "\x1b[?1000h\x1b[?1006h\x1b[?1000l\x1b[?1006l", TermModes{}},
      {"another mode's reset leaves tracking on", "\x1b[?1003h\x1b[?1000l", [] {
         TermModes m;
         m.mouseTracking = 1003;
         return m;
       }()},
      {"bracketed paste, focus, hidden cursor, alternate screen",
       "\x1b[?2004h\x1b[?1004h\x1b[?25l\x1b[?1049h", [] {
         TermModes m;
         m.bracketedPaste = m.focusEvents = m.altScreen = true;
         m.cursorVisible = false;
         return m;
       }()},
      {"a full reset clears them", "\x1b[?1h\x1b[?2004h\x1b[?1000h\x1b" "c", TermModes{}},
      {"a soft reset clears the key modes", "\x1b[?1h\x1b=\x1b[!p", TermModes{}},
  };
  for (const auto& c : cases) {
    SessionScreen screen;
    screen.Feed(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(screen.Modes() == c.expected) << c.name;
  }
}
