/*
 * Converts a colour scheme to and from its byte record and names single colours. Both conversions
 * go through SchemeSlot, whose table alone fixes which field sits at which position, so reordering
 * that table changes the stored format.
 */
#include "common/colors.h"

namespace {
constexpr const char* kColorNames[16] = {"Black",    "Blue",         "Green",      "Cyan",
                                         "Red",      "Magenta",      "Brown",      "LightGray",
                                         "DarkGray", "LightBlue",    "LightGreen", "LightCyan",
                                         "LightRed", "LightMagenta", "Yellow",     "White"};
}  // namespace

uint16_t& SchemeSlot(ColorScheme& scheme, size_t slot) {
  uint16_t* slots[kSchemeSlots] = {
      &scheme.border,  &scheme.mainBright,   &scheme.mainDim,   &scheme.id,      &scheme.ipl,
      &scheme.date,    &scheme.statusBright, &scheme.statusDim, &scheme.pause,   &scheme.logBright,
      &scheme.logDim,  &scheme.infoBar,      &scheme.arrow,     &scheme.text,    &scheme.ready,
      &scheme.running, &scheme.failed,       &scheme.skipped,   &scheme.macroChk};
  // A slot of 19 or more yields border instead of reading past the table.
  return *slots[slot < kSchemeSlots ? slot : 0];
}

std::array<unsigned char, kSchemeBytes> SchemeToBytes(const ColorScheme& scheme) {
  // SchemeSlot hands out a mutable reference, so the const argument is copied first.
  ColorScheme copy = scheme;
  std::array<unsigned char, kSchemeBytes> bytes{};
  for (size_t i = 0; i < kSchemeSlots; ++i) {
    uint16_t v = SchemeSlot(copy, i);
    // Low byte first: 0x010C in slot 1 gives bytes[2] = 0x0C and bytes[3] = 0x01.
    bytes[2 * i] = static_cast<unsigned char>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<unsigned char>(v >> 8);
  }
  return bytes;
}

ColorScheme SchemeFromBytes(const std::array<unsigned char, kSchemeBytes>& bytes) {
  ColorScheme scheme{};
  for (size_t i = 0; i < kSchemeSlots; ++i)
    SchemeSlot(scheme, i) = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return scheme;
}

const char* ColorName(uint16_t value) {
  return value < 16 ? kColorNames[value] : "?";
}
