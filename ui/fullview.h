// What every full-screen view of the key loop shares (log, sessions, help). A view is a pop-up
// of its own for the key loop's thread: the other threads' painters go on writing the screen
// beneath and never into the view, and screenBusy keeps the list's painters off meanwhile.
// Closing shows the screen beneath again: the main screen repainted whole, or the entry form as
// it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class FullScreenView {
 public:
  // Waits a few seconds at most for an end notice to leave the screen; without a pop-up the
  // view does not open (IsOpen() false).
  FullScreenView();
  ~FullScreenView();
  FullScreenView(const FullScreenView&) = delete;
  FullScreenView& operator=(const FullScreenView&) = delete;
  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
  bool busyBefore_ = false;
};

struct ViewKey {
  bool extended;
  int code;  // the character, or the scan code of an extended key
};
// Waits for a key; a live view's refresh runs about four times a second meanwhile.
ViewKey ReadViewKey(const std::function<void()>& refresh = {});

// A colour of the scheme on the black background of the views.
inline uint8_t ViewAttr(uint16_t color) {
  return static_cast<uint8_t>(color & 0x8F);
}

// Writes the bytes at a row from column col on, each as its glyph (control bytes too), cut at
// column 80; the rest of the row up to column 80 is blanked when pad is set.
void PutRowText(int row, int col, const std::string& bytes, uint8_t attr, bool pad = true);
// The same for a text that holds the user's texts (a log line naming a program): a UTF-8
// character takes its cells as on the main screen (common/usertext.h), other bytes are glyphs.
void PutRowUserText(int row, int col, const std::string& text, uint8_t attr, bool pad = true);
