// A support module that lacks one entry, for the program's failure paths.
#include "common/support_api.h"

#ifndef WITHOUT_COLORS
extern "C" __attribute__((visibility("default"))) void Colors(RepaintFn,
                                                              RepaintFn,
                                                              ColorScheme*,
                                                              const char*,
                                                              int16_t) {}
#endif
#ifndef WITHOUT_IMAGE
extern "C" __attribute__((visibility("default"))) void Image(const ColorScheme*, const char*) {}
#endif
