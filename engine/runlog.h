// The log consumer of run events: the Parts' log lines of a start, a failed start, a skip, a
// start missed because the entry still runs, and an end with its return code.
#pragma once

struct RunEvent;

void LogRunEvent(const RunEvent& event);
