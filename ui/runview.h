// A kept run's text in place of the main screen, read only and scrollable (Up, Down, PgUp,
// PgDn, Home, End; Left and Right sideways through lines wider than the view, whose status
// line then tells the columns shown; Esc returns). It runs on the key loop's thread with the
// process lock, which it lets go while it waits for keys; the main screen is repainted whole
// when it returns.
#pragma once

#include <string>

// False when there is no terminal or the file cannot be read.
bool ShowKeptRun(const std::string& path, const std::string& title);
