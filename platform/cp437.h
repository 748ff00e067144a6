// Code page 437: every byte of a screen cell has a glyph; control bytes never reach the terminal.
// A terminal whose character set is not UTF-8 gets an ASCII stand-in for each glyph instead.
#pragma once

#include <string>

char32_t Cp437Glyph(unsigned char byte);
void AppendCp437AsUtf8(std::string& out, unsigned char byte);

// The byte whose glyph is the character, or -1 when code page 437 has none.
int Cp437ByteOf(char32_t cp);

// Printable ASCII as itself, box lines as "+ - |", blocks as "#", arrows as "> < ^ v" and the
// like; "?" for a glyph without an ASCII form.
char Cp437Ascii(unsigned char byte);
