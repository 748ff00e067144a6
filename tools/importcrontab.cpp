/*
 * Converts a crontab into lines of a Tavrix data file and a list of remarks for the user. The
 * input is cut into lines, and each is kept as a remark, turned into one or two entries, or
 * refused. A refused line is still written, as a remark, with its reason reported under its line
 * number. The converted text goes to standard output and the reports to standard error, so the
 * first can be redirected into a file.
 */
#include "tools/importcrontab.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "queue/cronwords.h"
#include "queue/queue.h"

namespace {

constexpr size_t kLineRoom = 255;

// Characters that mean something to the shell cron hands every command to.
constexpr const char* kShellSyntax = "|&;<>()$`'\"\\*?[]~#{}";

// Dropping a final carriage return lets files with CR LF line ends work. The result points into
// the caller's text and is valid only as long as that is.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A dot in first place does not count, so .profile has no extension. The extension includes its
// dot and is set only when the result is true.
bool HasExtension(std::string_view name, std::string_view& ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0)
    return false;
  ext = name.substr(dot);
  return true;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    bool same = true;
    // Setting bit 0x20 makes ASCII letters lower case: C (0x43) and c (0x63) both give 0x63. That
    // is exact as long as the part searched for is made of letters.
    for (size_t j = 0; j < part.size() && same; ++j)
      same = (text[i + j] | 0x20) == (part[j] | 0x20);
    if (same)
      return true;
  }
  return false;
}

class Importer {
 public:
  void Line(int number, std::string_view line) {
    number_ = number;
    std::string_view text = Trimmed(line);
    if (text.empty())
      return Write("");
    if (text[0] == '#') {
      // "#$" would give the next entry a comment.
      return Write(text.substr(0, 2) == "#$" ? "# " + std::string(text.substr(1))
                                             : std::string(text));
    }
    // Settings are sorted out before the time fields are read, or they would be taken for a
    // schedule.
    if (std::string_view name = EnvironmentName(text); !name.empty()) {
      if (name == "MAILTO")
        Report(
            "MAILTO not carried over: Tavrix sends no mail; a run's output is kept (tvxctl "
            "output)");
      else
        Report(std::string(name) +
               "= not carried over: programs get the environment Tavrix started with");
      return Write("# " + std::string(text));
    }
    std::string_view rest = text, word;
    // The text is trimmed and not empty here, so there is a first word and word[0] can be read.
    TakeBlankWord(rest, word);
    std::vector<std::string> fields;
    if (word[0] == '@') {
      if (!ShorthandFields(word))
        return Refuse(text, "'" + std::string(word) + "' is no schedule word");
      if (IsRebootWord(word))
        Report("@reboot runs once each time Tavrix starts");
      fields.emplace_back(word);
    } else {
      fields.emplace_back(word);
      // The count is tested first, so that a sixth word is not taken and stays in rest as the
      // start of the command.
      while (fields.size() < 5 && TakeBlankWord(rest, word))
        fields.emplace_back(word);
      if (fields.size() < 5)
        return Refuse(text, "fewer than five time fields and no command");
    }
    if (rest.empty())
      return Refuse(text, "no command");
    Command(text, fields, rest);
  }

  CrontabImport result;

 private:
  void Command(std::string_view text,
               const std::vector<std::string>& fields,
               std::string_view command) {
    std::string_view args = command, program;
    TakeBlankWord(args, program);
    size_t slash = program.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    std::string_view dir = slash == std::string_view::npos ? "" : program.substr(0, slash);
    std::string_view ext;
    // The extension is looked at only after HasExtension has set it. A name without one, or a .cmd
    // file, goes through the shell and may keep shell syntax in its arguments.
    bool direct = HasExtension(name, ext) && !ContainsNoCase(ext, "CMD");
    if (direct && args.find_first_of(kShellSyntax) != std::string_view::npos) {
      return Refuse(text, "shell syntax in the arguments of " + std::string(name) +
                              ", which Tavrix starts without a shell: put the command in a script");
    }
    if (name.find_first_of("*?") != std::string_view::npos)
      return Refuse(text, "wildcards in the program name");
    if (dir.size() > kPathCapacity || name.size() > kProgramCapacity ||
        args.size() > kOptionsCapacity) {
      return Refuse(text,
                    "longer than Tavrix keeps (directory 79, program 49, arguments 49 "
                    "characters): put the command in a script");
    }
    // A word that begins with a slash stands where switches such as /NJ do, so an absolute path
    // gets a drive: /usr/bin/x.sh becomes C:/usr/bin/x.sh.
    std::string word = program[0] == '/' ? "C:" + std::string(program) : std::string(program);
    std::string tail = word + (args.empty() ? "" : " " + std::string(args));
    if (InputSeparator(command) != std::string_view::npos)
      Report("'%' is cron's input separator; Tavrix passes it to the program as written");
    std::vector<std::string> lines;
    bool bothDays = fields.size() == 5 && fields[2][0] != '*' && fields[4][0] != '*';
    if (bothDays) {
      lines.push_back(Join({fields[0], fields[1], fields[2], fields[3], "*"}) + " " + tail);
      lines.push_back(Join({fields[0], fields[1], "*", fields[3], fields[4]}) + " " + tail);
    } else {
      lines.push_back(Join(fields) + " " + tail);
    }
    // All lines are measured before one is written, so a pair is carried over whole or not at all.
    // An entry is refused here because Write would cut it short.
    for (const std::string& line : lines)
      if (line.size() > kLineRoom)
        return Refuse(text, "longer than 255 characters");
    if (bothDays) {
      Report(
          "day of month and weekday both given: cron runs on either, so it becomes two lines "
          "(a day that is both runs it twice)");
    }
    for (const std::string& line : lines)
      Write(line);
  }

  static std::string Join(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& w : words)
      joined += (joined.empty() ? "" : " ") + w;
    return joined;
  }

  // Callers return right after this, so a refused line leaves one remark and no entry.
  void Refuse(std::string_view text, const std::string& why) {
    Report("not carried over: " + why);
    Write("# " + std::string(text));
  }
  void Report(const std::string& why) {
    result.reports.push_back("line " + std::to_string(number_) + ": " + why);
  }
  // Tavrix reads a longer line in pieces, and a piece of a remark would be read as an entry.
  void Write(const std::string& line) { result.dataFile += line.substr(0, kLineRoom) + "\r\n"; }

  // The line being converted, counted from 1; Line sets it before anything can be reported.
  int number_ = 0;
};

}  // namespace

CrontabImport ImportCrontab(std::string_view crontab) {
  Importer importer;
  int number = 0;
  while (!crontab.empty()) {
    size_t end = crontab.find('\n');
    std::string_view line = crontab.substr(0, end);
    // A last line without a line end uses up the rest, and a final line end adds no empty line.
    // Blank lines count too, so the numbers match those in the crontab.
    crontab.remove_prefix(end == std::string_view::npos ? crontab.size() : end + 1);
    importer.Line(++number, line);
  }
  // A member of a local object is not moved by itself on return, so without std::move the whole
  // text would be copied.
  return std::move(importer.result);
}

int ImportCrontabCommand(const std::vector<std::string>& args) {
  std::string name = args.size() > 1 ? args[1] : "-";
  FILE* in = name == "-" ? stdin : fopen(name.c_str(), "rb");
  std::string text;
  char buffer[65536];
  size_t got = 0;
  while (in && (got = fread(buffer, 1, sizeof buffer, in)) > 0)
    text.append(buffer, got);
  // fread returns 0 both at the end and on an error, and ferror tells them apart. Nothing is
  // converted from input that was read only in part.
  if (!in || ferror(in)) {
    fprintf(stderr, "tvxctl: import-crontab: %s cannot be read: %s\n",
            name == "-" ? "standard input" : name.c_str(), strerror(errno));
    if (in && in != stdin)
      fclose(in);
    return 1;
  }
  if (in != stdin)
    fclose(in);
  CrontabImport result = ImportCrontab(text);
  fwrite(result.dataFile.data(), 1, result.dataFile.size(), stdout);
  for (const std::string& report : result.reports)
    fprintf(stderr, "%s\n", report.c_str());
  // Refused lines do not change the exit code; it turns 1 when the input cannot be read or the
  // output cannot be flushed.
  return fflush(stdout) == 0 ? 0 : 1;
}
