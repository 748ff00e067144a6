// Scan codes of the extended keys the console's commands and views take (the key decoder's
// codes: a character 0, then one of these).
#pragma once

enum Scan {
  kAltP = 25,
  kAltA = 30,
  kAltS = 31,
  kAltX = 45,
  kF1 = 59,
  kF10 = 68,
  kHome = 71,
  kUp = 72,
  kPgUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPgDn = 81,
  kIns = 82,
  kDel = 83,
  kCtrlLeft = 115,
  kCtrlRight = 116,
  kCtrlEnd = 117,
  kCtrlHome = 119,
  kF11 = 133,
  kF12 = 134,
};
