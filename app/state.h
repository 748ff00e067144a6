// Settings of the run, made by the command line and the settings file.
#pragma once

#include <cstdint>

#include "common/colorscheme.h"

extern int32_t pipeEnabled;

constexpr const char* kVersionText = "1.20";
