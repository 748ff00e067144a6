// Code page 437: every byte of a screen cell has a glyph; control bytes never reach the terminal.
#pragma once

#include <string>

char32_t Cp437Glyph(unsigned char byte);
void AppendCp437AsUtf8(std::string& out, unsigned char byte);
