// "l": the log file full screen. Opens at its end and follows new lines while it stands there;
// Up, Down, PgUp, PgDn, Home and End move, "/" searches forward for a text (letters in either
// case), "n" finds the next match, Esc goes back. Lines that could not reach the file yet (held
// in memory, or in the pending log file) follow the file's lines, marked as not yet written.
// Without logging on it says so and shows the file as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kLogViewRows = 23;  // text rows 2 to 24
constexpr const char* kNotYetWritten = "(not yet written) ";

struct LogView {
  std::vector<std::string> written;  // the file's complete lines
  std::string partial;               // bytes after its last line end
  int64_t fileSize = 0;              // bytes of the file taken so far
  bool fileThere = false;
  std::vector<std::string> held;  // the pending log file's lines, then those in memory
  bool loggingOn = false;
  int top = 0;     // line on the first text row
  int match = -1;  // line of the latest match
  std::string search;
  std::string message;  // shown on the bottom row instead of the keys
};

int LogLineCount(const LogView& view);
// The line with its mark when not yet written.
std::string LogLineText(const LogView& view, int line);

// Takes in what the file and the held lines have gained; a view that stood at the end stays there.
void RefreshLogView(LogView& view);
void PaintLogView(const LogView& view);
// Up, Down, PgUp, PgDn, Home, End.
void MoveLogView(LogView& view, int scan);
// From the first line shown ("/") or after the latest match ("n"): true when one was found.
bool FindInLogView(LogView& view, bool next);

// The view itself, until Esc.
void ShowLogView();
