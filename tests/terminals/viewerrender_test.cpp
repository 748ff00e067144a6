// A viewer's terminal drawn from a session's screen. The viewer's terminal is itself a session
// screen here: what it shows after the frames must be what the session shows.
#include "terminals/viewerrender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kRows = SessionScreen::kRows, kCols = SessionScreen::kCols;

// A blank drawn is a blank: a cell never written and one written with a space look alike.
std::vector<TermCell> CellsOf(const SessionScreen& s) {
  // The list runs row by row, so equal lists mean equal cells at equal places. Only the text of a
  // blank is evened out here; its colours and attributes still count in the comparison.
  std::vector<TermCell> cells;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      cells.push_back(s.CellAt(r, c));
      if (cells.back().text == " ")
        cells.back().text.clear();
    }
  return cells;
}

// The session gets the program's bytes, the viewer gets only frames, and the renderer between them
// remembers what it sent last. A test must therefore keep one Pair throughout: each frame makes
// sense only on top of the ones before it.
struct Pair {
  SessionScreen session, viewer;
  ViewerRender render;

  std::string Step(const std::string& programBytes) {
    session.Feed(programBytes.data(), programBytes.size());
    // The whole screen, cursor and modes are handed over each time; finding what changed is left
    // to the renderer.
    std::string frame = render.Frame(CellsOf(session), session.Cursor(), session.Modes());
    // The viewer is fed here, before the test looks at the frame, so its screen stays in step even
    // when the return value is dropped.
    viewer.Feed(frame.data(), frame.size());
    return frame;
  }
  void ExpectSame(const std::string& what) {
    EXPECT_TRUE(CellsOf(viewer) == CellsOf(session)) << what << "\nviewer:\n"
                                                     << viewer.ScreenText() << "\nsession:\n"
                                                     << session.ScreenText();
    EXPECT_EQ(viewer.Cursor().row, session.Cursor().row) << what;
    EXPECT_EQ(viewer.Cursor().col, session.Cursor().col) << what;
    EXPECT_EQ(viewer.Cursor().visible, session.Cursor().visible) << what;
  }
};

TEST(ViewerRender, TheViewerShowsWhatTheSessionShowsAndGetsOnlyWhatChanged) {
  Pair p;
  struct {
    const char* what;
    std::string bytes;
  } steps[] = {
      {"text in colours",
       "plain \x1b[1;31mred\x1b[0m \x1b[38;5;200;48;2;1;2;3mdeep\x1b[0m\r\nnext"},
      {"wide characters and combining marks",
       "\r\n\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81 \xf0\x9f\x98\x80"},
      {"a scroll", std::string(30, '\n') + "after the scroll"},
      {"a cleared screen with the cursor placed", "\x1b[2J\x1b[5;10Hhere"},
      {"the last cell of the last row", "\x1b[25;80HZ"},
      {"a hidden cursor", "\x1b[?25l"},
      {"the alternate screen", "\x1b[?1049h\x1b[H\x1b[7mmenu\x1b[0m"},
      {"dim, blink, hidden, struck through and overlined",
       "\x1b[2mdim\x1b[0;5mblink\x1b[0;8mhidden\x1b[0;9mstruck\x1b[0;53mover\x1b[1;2;5;8;9;"
       "53mall\x1b[0m"},
  };
  // Nothing is reset between the steps. The cursor hidden in one is still hidden on the alternate
  // screen of the next, and a letter in cell 80 of row 25 must not make the viewer wrap and
  // scroll.
  for (const auto& s : steps) {
    p.Step(s.bytes);
    p.ExpectSame(s.what);
  }
  EXPECT_EQ(p.Step(""), "") << "nothing changed, nothing sent";
  // The program's own bytes are 9: eight for the move and one for the letter. The limit of 40
  // leaves room for cursor and attribute bytes, but not for drawing the other words on the screen
  // again.
  std::string one = p.Step("\x1b[10;10Hx");
  EXPECT_LT(one.size(), 40u) << "one changed cell is sent alone";
  p.ExpectSame("one cell");
}

TEST(ViewerRender, OnlyTheInputModesAndTheCursorReachTheViewer) {
  Pair p;
  // Keys and mouse as the program asked, then what must stay inside: a clipboard write, titles,
  // a hyperlink, a report request, and a change of the character set.
  std::string frame = p.Step(
      "\x1b[?1h\x1b=\x1b[?1002h\x1b[?1006h\x1b[?2004h\x1b[?25l\x1b[?1004h\x1b[>4;2m"
      "\x1b]52;c;aGVsbG8=\x07\x1b]0;title\x07\x1b]2;other\x1b\\"
      "\x1b]8;;http://example.com\x1b\\link\x1b]8;;\x1b\\\x1b[14t\x1b[c\x1b(0qqq\x1b(B");
  // The link's word and the three line-drawing characters must still look the same, although the
  // sequences around them are held back. The viewer thus has to get the lines as finished
  // characters, without the switch of the character set.
  p.ExpectSame("after the sequences");
  for (const char* inside : {"]52", "]0;", "]2;", "]8;", "[14t", "[c", "\x1b(0"})
    EXPECT_EQ(frame.find(inside), std::string::npos) << inside;
  // The modes are read from the viewer's own screen, which shows that the sequences work there and
  // not merely that some bytes were sent.
  TermModes mirrored = p.viewer.Modes();
  EXPECT_TRUE(mirrored.appCursorKeys);
  EXPECT_TRUE(mirrored.appKeypad);
  EXPECT_EQ(mirrored.mouseTracking, 1002);
  EXPECT_EQ(mirrored.mouseEncoding, 1006);
  EXPECT_TRUE(mirrored.bracketedPaste);
  EXPECT_FALSE(mirrored.cursorVisible);
  EXPECT_TRUE(mirrored.focusEvents);
  EXPECT_EQ(mirrored.modifyOtherKeys, 2);
  // A change from level 2 to level 1, without an off between them, has to be passed on as well.
  p.Step("\x1b[>4;1m");
  EXPECT_EQ(p.viewer.Modes().modifyOtherKeys, 1);
  // The program turns them off again: so does the viewer.
  p.Step("\x1b[?1l\x1b>\x1b[?1002l\x1b[?1006l\x1b[?2004l\x1b[?25h\x1b[?1004l\x1b[>4m");
  // Comparing the whole struct also catches a mode that the single checks above don't name.
  EXPECT_TRUE(p.viewer.Modes() == TermModes{});
}

TEST(ViewerRender, TheRestoreSetsTheViewerBackWhole) {
  Pair p;
  p.viewer.Feed(kViewerEnter, strlen(kViewerEnter));
  p.Step(
      "\x1b[?1h\x1b=\x1b[?1003h\x1b[?1015h\x1b[?2004h\x1b[?25l\x1b[?1004h\x1b[>4;2m"
      "\x1b[1;4;31mbold");
  // This goes straight to the viewer, since a frame doesn't carry the sequence and the restore
  // would otherwise have no character set to undo.
  p.viewer.Feed("\x1b(0", 3);  // a line-drawing set left behind
  p.viewer.Feed(kViewerRestore, strlen(kViewerRestore));
  EXPECT_TRUE(p.viewer.Modes() == TermModes{});
  // In the line-drawing set a q shows as a horizontal line, so reading back a plain q proves the
  // set. The same cell shows whether bold, underline or red outlived the restore.
  p.viewer.Feed("\x1b[Hq", 4);
  TermCell after = p.viewer.CellAt(0, 0);
  EXPECT_EQ(after.text, "q") << "the character set is ASCII again";
  EXPECT_FALSE(after.bold);
  EXPECT_FALSE(after.underline);
  EXPECT_EQ(after.fg.kind, TermColor::kDefault);
}

TEST(ViewerRender, ASmallViewerGetsANoteAndTheScreenOnceItIsLargeEnough) {
  Pair p;
  // Resize takes rows before columns, while the note names columns first: 20, 60 is reported as 60
  // x 20.
  p.render.Resize(20, 60);
  std::string note = p.Step("the session's text");
  EXPECT_NE(note.find("needs a terminal of 80 x 25"), std::string::npos) << note;
  EXPECT_NE(note.find("60 x 20"), std::string::npos) << note;
  EXPECT_EQ(note.find("the session's text"), std::string::npos);
  EXPECT_EQ(p.Step(" more"), "") << "the note is not sent again";
  p.render.Resize(40, 120);
  // No new bytes come in, yet a frame is due: the size alone forces a full redraw, which also
  // brings the text that arrived while the note stood.
  std::string frame = p.Step("");
  EXPECT_EQ(frame.find("needs a terminal"), std::string::npos);
  EXPECT_NE(frame.find("\x1b[2J"), std::string::npos) << "blank around the screen";
  p.ExpectSame("large enough");
  p.render.Resize(40, 120);
  EXPECT_EQ(p.Step(""), "") << "the same size again redraws nothing";
  // Exactly 25 rows and 80 columns is the smallest size that still gets the screen instead of the
  // note.
  p.render.Resize(25, 80);
  EXPECT_NE(p.Step("").find("\x1b[2J"), std::string::npos) << "a resize redraws";
  p.ExpectSame("after the resize");
}

}  // namespace
