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

struct AtTail {
  std::string text;     // the tail, when it can be carried
  std::string problem;  // else why not, for the user
};
AtTail AtLineTail(const std::vector<std::string>& words);
