// The binding of the support module: loaded by name for each use, both entries looked up on
// every call, freed afterwards. A module that cannot be had ends the program.
#pragma once

enum SupportCall { kColorDialog = 1, kPaintFrame = 2 };

void CallSupport(int which);
