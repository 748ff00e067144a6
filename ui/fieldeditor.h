// The one-line text editor of every text field of the entry form. Overwrite mode at the start
// (Ins toggles insert); the text never grows past its maximum. Control characters are not
// taken into a field. The text is the user's (common/usertext.h): a UTF-8 character is typed,
// moved over and deleted whole, the maximum counts bytes and the cursor cells. The caller has
// put the cursor on the field's first column.
#pragma once

#include <functional>
#include <string>

enum FieldExit {
  kStayInField = 0,
  kPreviousField = 1,
  kNextField = 2,
  kSaveForm = 3,
  kAbortForm = 4
};

// Edits text in place; returns its new length and sets exitCode. F1 calls help (when given),
// after which the field goes on where it was.
int EditField(std::string& text,
              int maximum,
              int& exitCode,
              const std::function<void()>& help = {});
