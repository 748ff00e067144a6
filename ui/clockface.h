// The date and time of rows 5 and 6 of the main screen. Caller holds the process lock or may
// take it.
#pragma once

struct DateTime;

// The date centred on column 16 of row 5 (what was there blanked), the time at row 6.
void PaintClock(const DateTime& now);
