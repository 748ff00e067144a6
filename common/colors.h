// The colour scheme: nineteen 16-bit foreground colours, one per screen element. It is also
// the whole content of the settings file "Tavrix.INI" (38 bytes, little-endian, slot order),
// so its layout is a file format. Shared by the program and the support module.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct ColorScheme {
  uint16_t border;
  uint16_t mainBright;
  uint16_t mainDim;
  uint16_t id;
  uint16_t ipl;
  uint16_t date;
  uint16_t statusBright;
  uint16_t statusDim;
  uint16_t pause;
  uint16_t logBright;
  uint16_t logDim;
  uint16_t infoBar;
  uint16_t arrow;
  uint16_t text;
  uint16_t ready;
  uint16_t running;
  uint16_t failed;
  uint16_t skipped;
  uint16_t macroChk;
};
static_assert(sizeof(ColorScheme) == 38, "the settings file holds exactly one 38-byte record");

constexpr size_t kSchemeSlots = 19;
constexpr size_t kSchemeBytes = 38;

constexpr ColorScheme kDefaultScheme = {8, 12, 15, 15, 15, 15, 15, 15, 12, 9,
                                        9, 15, 15, 15, 15, 10, 12, 12, 10};
constexpr ColorScheme kMonoScheme = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};

// Slot i of the record (0 = border ... 18 = macroChk).
uint16_t& SchemeSlot(ColorScheme& scheme, size_t slot);

std::array<unsigned char, kSchemeBytes> SchemeToBytes(const ColorScheme& scheme);
ColorScheme SchemeFromBytes(const std::array<unsigned char, kSchemeBytes>& bytes);

// Display names of the colours 0 to 15.
const char* ColorName(uint16_t value);
