// The two entries of the support module TVXSM, looked up by name on every use. Both are plain
// functions without result; the caller owns the colour scheme.
#pragma once

#include <cstdint>

#include "common/colors.h"

using RepaintFn = void (*)();
// The colour dialog: edits a working copy of the scheme on the live screen and writes it back.
using ColorsFn = void (*)(RepaintFn counterRepaint,
                          RepaintFn listRepaint,
                          ColorScheme* scheme,
                          const char* version,
                          int16_t position);
// The frame painter: clears the screen and paints the main screen's frame in the scheme.
using ImageFn = void (*)(const ColorScheme* scheme, const char* version);

constexpr const char* kSupportModule = "TVXSM";

// The list's column header on row 13, painted by the frame and again by the program.
constexpr const char* kListHeaderText =
    "QUEUE  SESSION INFO  PROGRAM & OPTIONS                             Status";
