// Code page 437: every byte of a screen cell has a glyph; control bytes never reach the terminal.
// A terminal whose character set is not UTF-8 gets an ASCII stand-in for each glyph instead.
#pragma once

#include <string>
#include <string_view>

void AppendCp437AsUtf8(std::string& out, unsigned char byte);

// Bytes for a UTF-8 reader: a valid UTF-8 sequence stays as it is, any other byte becomes its
// code page 437 character. With controlGlyphs, control characters (C0, DEL and C1) become the
// glyphs of their bytes as well, tab and line feed excepted, so that no byte moves a terminal.
std::string Utf8OrCp437(std::string_view bytes, bool controlGlyphs);
// The byte whose glyph is the character, or -1 when code page 437 has none.
int Cp437ByteOf(char32_t cp);

// Printable ASCII as itself, box lines as "+ - |", blocks as "#", arrows as "> < ^ v" and the
// like; "?" for a glyph without an ASCII form.
char Cp437Ascii(unsigned char byte);
