// A queue file that paints the counters itself instead of through its hook: the call upward
// that the layer check must refuse to link.
#include "ui/mainscreen.h"

void CountersChanged() {
  PaintCounters();
}
