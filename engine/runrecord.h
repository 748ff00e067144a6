// Every run's record for its entry's history (terminals/runhistory.h), the history's consumer
// of the run events: a start leaves a note that the run is live, so that a run cut by a crash
// is still recorded at the next start; an end, a check's end and a failed start file their
// record, written where the run's output is kept, off the lock. Caller holds the process lock.
#pragma once

struct RunEvent;

void RecordRunEvent(const RunEvent& event);

// At start-up: the runs that were live when the last Tavrix ended and that nobody saw end are
// recorded as "ended-unseen". The number recorded.
int RecordUnseenEnds();
