// The words of `tvxctl at` as the tail of an AT line (switches, program, arguments), quoted so
// that the program receives each argument exactly as it was given. Tavrix starts a program
// with an extension directly, splitting its arguments at blanks with double quotes grouping
// (and no escape); one without an extension, or a .CMD file, through the shell. Each argument
// is quoted for the way its program starts, and only where it needs it.
#pragma once

#include <string>
#include <vector>

// Whether Tavrix starts this program word through the shell.
bool StartsThroughShell(const std::string& programWord);

// One argument as a word for the shell: as it is when it holds nothing special, else in single
// quotes.
std::string ShellWord(const std::string& argument);
// One argument as a word for a direct start: in double quotes when it is empty or holds a
// blank. A double quote cannot be carried (empty result).
std::string DirectWord(const std::string& argument);

struct DateTime;

// When an AT entry is to run, from the words a user types: "YYYY-MM-DD HH:MM" or
// "MM/DD/YYY HH:MM", "HH:MM" (today, or tomorrow when that minute has passed), "now",
// "now + N minutes|hours|days" (also "now +N min", "+N hours", ...). The date and time words
// of the AT line, and how many of the words they took; else problem says why not.
struct AtWhen {
  std::string date;  // "MM/DD/YYY"
  std::string time;  // "HH:MM"
  size_t words = 0;
  std::string problem;
};
AtWhen ReadAtWhen(const std::vector<std::string>& words, const DateTime& now);

struct AtTail {
  std::string text;     // the tail, when it can be carried
  std::string problem;  // else why not, for the user
};
// A word beginning with "/" is a switch unless it names a file that exists: an absolute path to
// the program, which the AT line writes with the drive ("C:/usr/bin/true").
AtTail AtLineTail(const std::vector<std::string>& words);
