// UTF-8 as the console needs it: one character decoded from user text, its width in terminal
// cells, and its encoding for the terminal. Widths are those of the C library's UTF-8 tables,
// whatever the process's own locale is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The character of the valid UTF-8 sequence of two to four bytes at text[pos]: its length in
// bytes, or 0 (an ASCII byte, a stray or cut byte, an overlong form, a surrogate, past U+10FFFF).
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp);

// Terminal cells of a character: 1 or 2; 0 for combining marks, -1 for what cannot be shown.
int CharCells(char32_t cp);

// A value that is no character (a surrogate, past U+10FFFF) becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);
