// Small text helpers of both deliverables. Case is ASCII case: the original upper-cased only
// the letters a to z.
#pragma once

#include <cstdint>
#include <string>

struct DateTime;

std::string UpperAscii(std::string text);
void TrimTrailingBlanks(std::string& text);
// True when text begins with prefix, letters compared without case.
bool StartsWithNoCase(const std::string& text, const char* prefix);
// The date line of the status panel: "%s, %s %02d, %d" (day, month, day of month, year).
std::string DateLine(const DateTime& when);
// Seconds since the epoch as local time, "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeText(int64_t epoch);
