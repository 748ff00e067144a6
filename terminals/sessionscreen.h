// One session's screen: a terminal emulator of 80 x 25 (libvterm) fed with the session's
// output, and the lines that scrolled off its top. Not thread-safe: its owner serialises every
// call. The scrolled-off text is bounded (kTranscriptCap); what overflows is cut from the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/termcell.h"
#include "platform/termkey.h"
#include "terminals/scrollback.h"

// The input modes the program asked its terminal for: what a viewer's own terminal must be set
// to so that the keys and the mouse it sends are the ones the program expects.
struct TermModes {
  bool appCursorKeys = false;   // DECCKM
  bool appKeypad = false;       // DECKPAM
  bool bracketedPaste = false;  // 2004
  bool focusEvents = false;     // 1004
  bool cursorVisible = true;
  bool altScreen = false;
  int mouseTracking = 0;    // 0 off, else the mode set last: 9, 1000, 1002 or 1003
  int mouseEncoding = 0;    // 0 the original bytes, else 1005, 1006 or 1015
  int modifyOtherKeys = 0;  // the level: 0 off, 1 or 2
  bool operator==(const TermModes&) const = default;
};

class SessionScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr size_t kTranscriptCap = 1024 * 1024;
  static constexpr const char* kFullScreenLine = "--- last full screen shown ---";

  // How plain text reaches the cells: by the screen's own way while the output is plain text,
  // line ends and colours, or every byte through the terminal emulator (the reference that
  // tests hold the first against).
  enum class TextPath { kAhead, kThroughEmulator };
  explicit SessionScreen(TextPath path = TextPath::kAhead);
  ~SessionScreen();
  SessionScreen(const SessionScreen&) = delete;
  SessionScreen& operator=(const SessionScreen&) = delete;

  void Feed(const char* data, size_t size);

  TermCell CellAt(int row, int col) const;  // from 0
  TermCursor Cursor() const;
  // Grows with every change of a cell or of the cursor, so a viewer knows when to redraw.
  uint64_t Generation() const;
  TermModes Modes() const;

  // The bytes a terminal sends for a key or a character, in the modes the program set
  // (application cursor keys and the like).
  std::string EncodeKey(TermKey key, int modifiers = kModNone);
  std::string EncodeChar(uint32_t codepoint, int modifiers = kModNone);
  // A mouse event as the program's mouse mode and encoding report it; nothing while it has
  // asked for none.
  std::string EncodeMouse(const TermMouse& mouse, int modifiers = kModNone);
  // Whichever of these the input is; the brackets of a paste as the program's mode asks.
  std::string EncodeInput(const TermInput& input);
  // What the program asked the terminal to answer (device status and the like) and the
  // encoded keys; the owner writes them to the session's terminal.
  std::string TakeOutput();

  // The screen as UTF-8 text: each row without trailing blanks, trailing empty rows dropped.
  std::string ScreenText() const;
  // The run so far as UTF-8 text: the scrolled-off lines, then the normal screen as ScreenText
  // has it; when the program used the alternate screen, then kFullScreenLine and the last of
  // it that had any text. At most kTranscriptCap bytes, the end kept behind a line that says
  // how much was cut.
  std::string Transcript() const;
  // For followers of the transcript as it grows: the scrolled-off lines, and what Transcript
  // ends with after the last of them that is closed.
  const Scrollback& ScrolledOff() const;
  std::string TranscriptTail() const;
  // The lines not closed among the scrolled-off ones, as the transcript will have them: the
  // open scrolled-off line, then the screen's; `first` is the first one's number (the closed
  // ones are numbered from 0), `complete` how many of them, from the first, the program has
  // finished with (the cursor is below them on the normal screen).
  std::vector<std::string> LinesInProgress(uint64_t& first, size_t& complete) const;

 private:
  // The screen's lines, rows that continue a wrapped one joined to it, trailing empty ones
  // dropped.
  std::string ScreenLines() const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};
