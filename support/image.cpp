// The frame painter: clears the screen and paints the fixed frame of the main screen, the
// identification panel, the date and time, the counter labels with placeholders and the list's
// column header. The bottom row is written without a line end, so nothing scrolls.
#include "common/console.h"
#include "common/support_api.h"
#include "support/frame.h"

extern "C" __attribute__((visibility("default"))) void Image(const ColorScheme* scheme,
                                                             const char* version) {
  ConTextColor(scheme->border);
  ConClear();
  PaintFrameLines(*scheme);
  PaintIdPanel(*scheme, version);
  PaintDateAndTime(*scheme);
  PaintCounterLabels(*scheme);
  PaintCounterPlaceholders(*scheme);
  PaintColumnHeader(*scheme);
  ConTextColor(scheme->border);
  ConGotoXY(80, 25);
}
