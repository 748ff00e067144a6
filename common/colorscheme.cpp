/*
 * Holds the shared scheme, which is the default until something overwrites it.
 */
#include "common/colorscheme.h"

ColorScheme colorScheme = kDefaultScheme;
