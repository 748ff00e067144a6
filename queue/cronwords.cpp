/*
 * Splits crontab text into words and recognises its fixed spellings by comparing them with small
 * tables. The words and names it cuts out are views into the caller's text, so that text must
 * outlive them. TakeBlankWord does the splitting and moves its argument forward; BlankWords
 * repeats it on its own copy of the view, so its caller's view stays as it was.
 */
#include "queue/cronwords.h"

namespace {

struct Shorthand {
  const char* word;
  const char* fields;
};

constexpr Shorthand kShorthands[] = {
    {"@yearly", "0 0 1 1 *"},  {"@annually", "0 0 1 1 *"},
    {"@monthly", "0 0 1 * *"}, {"@weekly", "0 0 * * 0"},
    {"@daily", "0 0 * * *"},   {"@midnight", "0 0 * * *"},
    {"@hourly", "0 * * * *"},  {"@reboot", ""},
};

constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* kWeekdays[7] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

// Only A to Z change, whatever the locale; bytes of UTF-8 characters compare exactly.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  return true;
}

// The whole name must match: "jan" gives 0, "january" gives -1.
int IndexOf(std::string_view name, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (EqualNoCase(name, names[i]))
      return i;
  return -1;
}

bool NameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool NameChar(char c) {
  return NameStart(c) || (c >= '0' && c <= '9');
}

}  // namespace

bool TakeBlankWord(std::string_view& text, std::string_view& word) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start]))
    ++start;
  // With only blanks left, text is emptied and word keeps its former value.
  if (start == text.size()) {
    text.remove_prefix(text.size());
    return false;
  }
  size_t end = start;
  while (end < text.size() && !IsBlank(text[end]))
    ++end;
  word = text.substr(start, end - start);
  // The blanks behind the word go too, so "a  b" leaves "b", and a last word leaves text empty.
  while (end < text.size() && IsBlank(text[end]))
    ++end;
  text.remove_prefix(end);
  return true;
}

std::vector<std::string_view> BlankWords(std::string_view text) {
  std::vector<std::string_view> words;
  std::string_view word;
  while (TakeBlankWord(text, word))
    words.push_back(word);
  return words;
}

const char* ShorthandFields(std::string_view word) {
  for (const Shorthand& s : kShorthands)
    if (EqualNoCase(word, s.word))
      return s.fields;
  return nullptr;
}

bool IsRebootWord(std::string_view word) {
  return EqualNoCase(word, "@reboot");
}

int MonthNumber(std::string_view name) {
  int i = IndexOf(name, kMonths, 12);
  // The table counts from 0 and months from 1: "mar" is found at 2 and gives 3. The -1 is kept
  // apart, or an unknown name would become month 0.
  return i < 0 ? -1 : i + 1;
}

int WeekdayNumber(std::string_view name) {
  return IndexOf(name, kWeekdays, 7);
}

std::string_view EnvironmentName(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i]))
    ++i;
  size_t start = i;
  if (i >= line.size() || !NameStart(line[i]))
    return {};
  while (i < line.size() && NameChar(line[i]))
    ++i;
  size_t end = i;
  // Blanks may stand before the "=": "FOO = x" gives "FOO", while "FOO x" gives nothing.
  while (i < line.size() && IsBlank(line[i]))
    ++i;
  if (i >= line.size() || line[i] != '=')
    return {};
  return line.substr(start, end - start);
}

size_t InputSeparator(std::string_view command) {
  for (size_t i = 0; i < command.size(); ++i) {
    // A backslash takes the next character with it, whatever that is, so in "\\%" the second
    // backslash is used up and the "%" at index 2 separates. A backslash at the very end is an
    // ordinary character.
    if (command[i] == '\\' && i + 1 < command.size()) {
      ++i;  // "\%" is a "%" of the command itself
      continue;
    }
    if (command[i] == '%')
      return i;
  }
  return std::string_view::npos;
}

bool LooksLikeAbsolutePath(std::string_view word) {
  // "/bin/ls" passes and "/BG" does not. "/M:a/b" would pass as well, so the parser asks only
  // after the word was refused as a switch.
  return word.size() > 1 && word[0] == '/' && word.find('/', 1) != std::string_view::npos;
}
