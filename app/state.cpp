/*
 * Holds the command pipe's switch, on unless "/C-" clears it.
 */
#include "app/state.h"

int32_t pipeEnabled = 1;
