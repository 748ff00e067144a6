/*
 * Builds the text that follows the time in an AT line from separate command words. Leading words
 * that begin with a slash are taken as switches, the next word is the program, and the program
 * decides how the arguments after it are quoted. The first word that cannot be carried ends the
 * work with a message and an empty text.
 */
#include "tools/atline.h"

#include <algorithm>
#include <cctype>

#include "platform/paths.h"
#include "queue/queue.h"

namespace {

bool HoldsLineEnd(const std::string& word) {
  return word.find_first_of("\r\n") != std::string::npos;
}

bool IsPlainWord(const std::string& word) {
  return !word.empty() && word.find_first_of(" \t\r\n\"") == std::string::npos;
}

}  // namespace

// The extension is compared in upper case, so run.cmd and RUN.CMD both go through the shell, while
// P1.EXE does not.
bool StartsThroughShell(const std::string& programWord) {
  std::string ext = SplitPath(programWord).ext;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return ext.empty() || ext.find("CMD") != std::string::npos;
}

std::string ShellWord(const std::string& argument) {
  bool plain =
      !argument.empty() && std::all_of(argument.begin(), argument.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
      });
  if (plain)
    return argument;
  std::string word = "'";
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: it's becomes 'it'\''s'.
  for (char c : argument)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// An empty argument comes back as two double quotes, so an empty result can only mean that it
// holds a double quote.
std::string DirectWord(const std::string& argument) {
  if (argument.find('"') != std::string::npos)
    return "";
  if (!argument.empty() && argument.find_first_of(" \t") == std::string::npos)
    return argument;
  return "\"" + argument + "\"";
}

AtTail AtLineTail(const std::vector<std::string>& words) {
  std::string head, options;
  size_t i = 0;
  for (; i < words.size() && !words[i].empty() && words[i][0] == '/'; ++i) {
    if (!IsPlainWord(words[i]))
      return {"", "a switch is one word without blanks or quotes: '" + words[i] + "'"};
    head += words[i] + " ";
  }
  if (i == words.size())
    return {"", "a program is needed after the switches"};
  const std::string& program = words[i];
  if (!IsPlainWord(program))
    return {"", "the program is one word without blanks or quotes: '" + program + "'"};
  bool shell = StartsThroughShell(program);
  for (++i; i < words.size(); ++i) {
    const std::string& argument = words[i];
    // This needs its own test, because both ways of quoting would let a line end through.
    if (HoldsLineEnd(argument))
      return {"", "an argument cannot hold a line end: the AT line is one line of the AT file"};
    std::string word = shell ? ShellWord(argument) : DirectWord(argument);
    if (word.empty())
      return {"", "an argument cannot hold a double quote for " + program +
                      ": its arguments are split at blanks with double quotes grouping, which "
                      "leaves no way to write one (a program without an extension, started "
                      "through the shell, can take it)"};
    options += (options.empty() ? "" : " ") + word;
  }
  // The length is that of the quoted text with the blanks between words: the argument a b counts
  // as 5 for a direct start.
  if (options.size() > kOptionsCapacity)
    return {"", "the arguments take " + std::to_string(options.size()) + " characters as stored (" +
                    options + "), more than the " + std::to_string(kOptionsCapacity) +
                    " an entry holds"};
  return {head + program + (options.empty() ? "" : " " + options), ""};
}
