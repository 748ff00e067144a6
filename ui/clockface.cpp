/*
 * Repaints the date and time under the process lock, between a noted and a restored console mark.
 */
#include "ui/clockface.h"

#include <string>

#include "common/colorscheme.h"
#include "common/console.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/critsec.h"

void PaintClock(const DateTime& now) {
  CritSec lock;
  ConsoleMark mark = ConNote();
  ConTextColor(colorScheme.date);
  ConGotoXY(2, 5);
  ConPrintf("%29s", "");
  std::string date = DateLine(now);
  // A date of 10 characters starts at column 16 - 5 = 11.
  ConGotoXY(16 - static_cast<int>(date.size()) / 2, 5);
  ConPuts(date);
  ConGotoXY(14, 6);
  ConPrintf("%02d:%02d", now.hours, now.minutes);
  ConRestore(mark);
}
