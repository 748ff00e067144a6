// The entry editor: a form over rows 13 to 24 (and its prompt on rows 2 and 3) through which the
// user creates, modifies or views a queue entry. Saving builds one schedule line from the form,
// has the parser make the entry and the data file writer put the line in the file, and only
// then puts the entry in the queue list.
#pragma once

struct QueueEntry;

enum EditMode { kCreate = 1, kModify = 2, kView = 3 };

// Returns the entry that is current afterwards (the selected one).
QueueEntry* EditEntry(int mode, QueueEntry* entry);

// The schedule line of a filled form (exposed for tests). fields: the 15 form texts in tab
// order, choice fields holding their options.
#include <string>
#include <vector>
std::string BuildScheduleLine(const std::vector<std::string>& fields);

// While the data file is held by another process: the three-line note and a key, again and
// again until it is free.
void WaitForDataFile();
