// The pen a program selects with SGR (CSI ... m), read as xterm reads it: parameters split by
// ';', each with the sub-parameters that ':' joins to it. 38, 48 and 58 (text, background and
// underline colour) take an index or R G B in either form, the colon form with or without its
// colour-space field; 4 takes the underline's style as a sub-parameter. Sub-parameters are
// never read as parameters of their own: any other parameter that has some is left out.
#pragma once

#include <cstdint>

#include "platform/termcell.h"
#include "terminals/sequenceparser.h"

struct Pen {
  bool bold = false, dim = false, italic = false, blink = false, reverse = false;
  bool hidden = false, strike = false, overline = false;
  uint8_t underline = kUnderlineNone;
  TermColor fg, bg, underlineColor;
  bool operator==(const Pen&) const = default;
};

// The pen after the sequence (which is taken to be a plain CSI m).
void ApplySgr(const ControlSequence& sgr, Pen& pen);
