// tvxctl log: the event log as UTF-8 text. The log keeps the console's code page 437 bytes and
// CR LF line ends; a UTF-8 terminal gets their characters and LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Whole lines of log bytes as text: CR LF becomes LF, and every byte that is not valid UTF-8,
// control bytes among them, its code page 437 character.
std::string LogText(std::string_view bytes);

// Where the last count lines of bytes begin (a last line without its LF counts as one).
size_t LastLinesStart(std::string_view bytes, size_t count);

// Prints folder/Tavrix.LOG (the last lines only, when given), or with follow its last lines
// (10 unless given) and then the lines that are appended, starting over when the file is cut
// or replaced, until the reader of the output has gone. 0 done, 1 no log file.
int ShowLog(const std::string& folder, std::optional<size_t> lines, bool follow);
