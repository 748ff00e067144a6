// The pieces of the main screen's frame, painted in a scheme's colours. The frame painter uses
// them all; the colour dialog repaints single pieces in its working colours.
#pragma once

#include "common/colors.h"

void PaintFrameLines(const ColorScheme& scheme);
void PaintIdPanel(const ColorScheme& scheme, const char* version);
void PaintDateAndTime(const ColorScheme& scheme);
void PaintCounterLabels(const ColorScheme& scheme);
void PaintCounterPlaceholders(const ColorScheme& scheme);
void PaintColumnHeader(const ColorScheme& scheme);
