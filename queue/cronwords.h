// The spellings a crontab line brings with it, shared by the schedule line parser and
// tvxctl import-crontab: word separation, the "@" words, month and weekday names, environment
// lines, the input separator "%". Text only: nothing here reads a file or logs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A tab separates words as a space does.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The blank-separated words of text.
std::vector<std::string_view> BlankWords(std::string_view text);
// Takes the first word off text (text then begins with the next word); false when none is left.
bool TakeBlankWord(std::string_view& text, std::string_view& word);

// The five time fields that an "@" word stands for ("0 0 * * *" for "@daily"), in any case;
// empty for "@reboot", which has none; nullptr when the word is no such word.
const char* ShorthandFields(std::string_view word);
bool IsRebootWord(std::string_view word);

// 1 to 12 for "jan" to "dec", 0 to 6 for "sun" to "sat", in any case; -1 when not a name.
int MonthNumber(std::string_view name);
int WeekdayNumber(std::string_view name);

// The name of an environment line, "NAME=value" with blanks allowed around "="; empty when
// the line is no such line.
std::string_view EnvironmentName(std::string_view line);

// Where cron would cut the command into the command and its input: the first "%" not written
// "\%"; npos when there is none.
size_t InputSeparator(std::string_view command);

// A word that begins with "/" and holds a further "/": an absolute path, never a switch.
bool LooksLikeAbsolutePath(std::string_view word);
