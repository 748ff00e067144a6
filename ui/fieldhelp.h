// F1 in the entry form: help for the field the cursor is in, the values it takes (the schedule
// grammar for the time fields, the switches for the options). Any key goes back to the form,
// which shows again as it was.
#pragma once

#include <string>
#include <vector>

// Field numbers as the form's tab order has them: 1 Comment ... 15 Macro.
std::string FieldHelpTitle(int field);
std::vector<std::string> FieldHelpLines(int field);
void ShowFieldHelp(int field);
