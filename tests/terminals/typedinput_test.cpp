// What a console user types reaches the session's program as xterm would have sent it in the
// modes the program set: the console's decoder, then the session screen's encoder.
#include <gtest/gtest.h>

#include "platform/keydecoder.h"
#include "terminals/sessionscreen.h"

namespace {

// Takes typed bytes through both halves: DecodeEvents turns them into key events, and EncodeInput
// writes each one out for the modes the screen is in. The screen is passed by reference, so modes
// fed earlier still hold. What TakeOutput returns is dropped, as just the encoded input is
// compared.
std::string Passed(SessionScreen& screen, const std::string& typed) {
  std::string out;
  for (const KeyEvent& e : DecodeEvents(typed))
    out += screen.EncodeInput(e.input);
  screen.TakeOutput();
  return out;
}

TEST(TypedInput, KeysInNormalAndApplicationCursorMode) {
  // Up and Home are the rows where the two modes differ; a key with a modifier keeps its CSI form
  // in both. Some rows arrive in another terminal's form, such as "\x1bOc", and leave in xterm's.
  // Literals are split after \x1b where a digit follows, since a hex escape would swallow it, and
  // the zero byte needs a std::string because it would end a literal.
  struct {
    const char* name;
    std::string typed;
    std::string normal;
    std::string application;  // after DECCKM
  } cases[] = {
      {"Alt-x", "\x1bx", "\x1bx", "\x1bx"},
      {"Alt-Shift-x", "\x1bX", "\x1bX", "\x1bX"},
      {"Alt-1",
       "\x1b"
       "1",
       "\x1b"
       "1",
       "\x1b"
       "1"},
      {"Alt-Backspace", "\x1b\x7f", "\x1b\x7f", "\x1b\x7f"},
      {"Ctrl-@", std::string(1, '\0'), std::string(1, '\0'), std::string(1, '\0')},
      {"Ctrl-C", "\x03", "\x03", "\x03"},
      {"Shift-Tab", "\x1b[Z", "\x1b[Z", "\x1b[Z"},
      {"Up", "\x1b[A", "\x1b[A", "\x1bOA"},
      {"Home", "\x1b[H", "\x1b[H", "\x1bOH"},
      {"Shift-Up", "\x1b[1;2A", "\x1b[1;2A", "\x1b[1;2A"},
      {"Ctrl-Right", "\x1b[1;5C", "\x1b[1;5C", "\x1b[1;5C"},
      {"Alt-Left", "\x1b[1;3D", "\x1b[1;3D", "\x1b[1;3D"},
      {"Ctrl-Right from rxvt", "\x1bOc", "\x1b[1;5C", "\x1b[1;5C"},
      {"Shift-End", "\x1b[1;2F", "\x1b[1;2F", "\x1b[1;2F"},
      {"Ctrl-PgUp", "\x1b[5;5~", "\x1b[5;5~", "\x1b[5;5~"},
      {"Shift-Del", "\x1b[3;2~", "\x1b[3;2~", "\x1b[3;2~"},
      {"Ins", "\x1b[2~", "\x1b[2~", "\x1b[2~"},
      {"Shift-F1", "\x1b[1;2P", "\x1b[1;2P", "\x1b[1;2P"},
      {"Shift-F1, SS3 form", "\x1bO2P", "\x1b[1;2P", "\x1b[1;2P"},
      {"Ctrl-F4", "\x1b[1;5S", "\x1b[1;5S", "\x1b[1;5S"},
      {"Shift-F5", "\x1b[15;2~", "\x1b[15;2~", "\x1b[15;2~"},
      {"Ctrl-F12", "\x1b[24;5~", "\x1b[24;5~", "\x1b[24;5~"},
      {"F1 of the Linux console", "\x1b[[A", "\x1bOP", "\x1bOP"},
      {"Backspace", "\x7f", "\x7f", "\x7f"},
      {"Enter", "\r", "\r", "\r"},
      {"UTF-8 text", "h\xc3\xa9", "h\xc3\xa9", "h\xc3\xa9"},
  };
  SessionScreen screen;
  for (const auto& c : cases)
    EXPECT_EQ(Passed(screen, c.typed), c.normal) << c.name;
  // One screen serves both passes, so the normal pass must come first. The 5 is the length of the
  // sequence, ESC included.
  screen.Feed("\x1b[?1h", 5);
  for (const auto& c : cases)
    EXPECT_EQ(Passed(screen, c.typed), c.application) << c.name;
}

// The console reads the mouse in SGR form; the program gets it in its own mode and encoding.
TEST(TypedInput, MouseInTheProgramsModeAndEncoding) {
  // The SGR form gives button, column and row, with M for a press and m for a release. Motion adds
  // 32 to the button: 32 is a drag with the left button, 35 a move with none held.
  const std::string press = "\x1b[<0;10;5M", release = "\x1b[<0;10;5m";
  const std::string drag = "\x1b[<32;12;6M", dropped = "\x1b[<0;12;6m";
  const std::string move = "\x1b[<35;13;7M";
  // The X10 form adds 32 to each value and sends it as one byte: button 0, column 10, row 5 become
  // a space, * and %. It cannot name the released button and sends 3, which is #. Mode 1015 writes
  // decimals and adds the 32 to the button alone, so the same release is 35;10;5. In the Ctrl row,
  // 18 is the right button, 2, plus 16 for Ctrl.
  struct {
    const char* name;
    const char* modes;
    std::string typed;
    std::string passed;
  } cases[] = {
      {"no tracking: nothing", "", press + release, ""},
      {"1000, X10 bytes", "\x1b[?1000h", press + release, "\x1b[M *%\x1b[M#*%"},
      {"9 is not taken", "\x1b[?9h", press + release, ""},
      {"1000 reports no drag", "\x1b[?1000h", press + drag + dropped, "\x1b[M *%\x1b[M#,&"},
      {"1000 with SGR", "\x1b[?1000h\x1b[?1006h", press + release, "\x1b[<0;10;5M\x1b[<0;10;5m"},
      {"1002 reports the drag", "\x1b[?1002h\x1b[?1006h", press + drag + dropped,
       "\x1b[<0;10;5M\x1b[<32;12;6M\x1b[<0;12;6m"},
      {"1003 reports a bare move", "\x1b[?1003h\x1b[?1006h", move, "\x1b[<35;13;7M"},
      {"wheel and right button with Ctrl", "\x1b[?1000h\x1b[?1006h", "\x1b[<64;1;1M\x1b[<18;80;25M",
       "\x1b[<64;1;1M\x1b[<18;80;25M"},
      {"1015, rxvt's decimal form", "\x1b[?1000h\x1b[?1015h", press + release,
       "\x1b[32;10;5M\x1b[35;10;5M"},
      {"tracking off again", "\x1b[?1000h\x1b[?1000l", press + release, ""},
  };
  for (const auto& c : cases) {
    // A new screen for each case, so that no mode is carried over from the one before.
    SessionScreen screen;
    screen.Feed(c.modes, strlen(c.modes));
    EXPECT_EQ(Passed(screen, c.typed), c.passed) << c.name;
  }
}

// A paste is bracketed only for a program that asked for it.
TEST(TypedInput, PasteBrackets) {
  const std::string pasted = "\x1b[200~hi\x1b[201~";
  SessionScreen screen;
  // Without the mode the brackets are dropped and the text still passes. This check must precede
  // the Feed, as the same screen is used for both.
  EXPECT_EQ(Passed(screen, pasted), "hi");
  screen.Feed("\x1b[?2004h", 8);
  EXPECT_EQ(Passed(screen, pasted), pasted);
}

}  // namespace
