// The program's colour scheme in force: set at start-up from the settings file and by the colour
// dialog, read by every painter of every layer.
#pragma once

#include "common/colors.h"

extern ColorScheme colorScheme;
