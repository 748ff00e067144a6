// The entry editor: a form over rows 13 to 24 (and its prompt on rows 2 and 3) through which the
// user creates, modifies or views a queue entry. Saving builds one schedule line from the form,
// has the parser make the entry and the data file writer put the line in the file, and only
// then puts the entry in the queue list.
#pragma once

#include <array>
#include <cstddef>
#include <string>

struct QueueEntry;

enum EditMode { kCreate = 1, kModify = 2, kView = 3 };

// Returns the entry that is current afterwards (the selected one).
QueueEntry* EditEntry(int mode, QueueEntry* entry);

// The form's texts by field number, 1 to 15 in tab order (0 unused); choice fields hold their
// options.
class FormTexts {
 public:
  static constexpr int kFields = 15;
  std::string& operator[](int field) { return texts_[Slot(field)]; }
  const std::string& operator[](int field) const { return texts_[Slot(field)]; }

 private:
  static std::size_t Slot(int field) { return static_cast<std::size_t>(field); }
  std::array<std::string, kFields + 1> texts_;
};

// The schedule line of a filled form (exposed for tests).
std::string BuildScheduleLine(const FormTexts& fields);

// While the data file is held by another process: the three-line note and a key, again and
// again until it is free.
void WaitForDataFile();
