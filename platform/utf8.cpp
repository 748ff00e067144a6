/*
 * Converts between UTF-8 and code points, and tells how many columns a character takes. DecodeUtf8
 * refuses malformed input, while AppendUtf8 writes a replacement for a code point that cannot be
 * encoded.
 */
#include "platform/utf8.h"

#include <locale.h>

#include <cwchar>

// Reads one character of two to four bytes. Any other start, ASCII included, returns 0 and leaves
// cp as it was, so a caller handles single bytes itself.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (pos >= text.size())
    return 0;
  unsigned char lead = byte(pos);
  size_t length;
  char32_t value, least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - pos < length)
    return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80)
      return 0;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // Refuses values written longer than needed, such as E0 80 80, which gives 0.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  cp = value;
  return length;
}

int CharCells(char32_t cp) {
  // Never freed: any thread may ask until the process ends.
  static locale_t utf8 = [] {
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc ? loc : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", nullptr);
  }();
  if (!utf8)
    return cp >= 0x20 && cp < 0x7F ? 1 : -1;
  // Switches the calling thread only, and is undone before returning.
  locale_t previous = uselocale(utf8);
  int cells = wcwidth(static_cast<wchar_t>(cp));
  uselocale(previous);
  return cells;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    cp = 0xFFFD;  // no such character
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
