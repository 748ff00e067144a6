#include "app/state.h"

ColorScheme colorScheme = kDefaultScheme;
int32_t pipeEnabled = 1;
