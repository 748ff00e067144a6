/*
 * Turns crontabs into the text of a Tavrix data file, plus a shell script for each command that an
 * entry cannot hold as it stands. ImportCrontabCommand reads the sources, and ImportCrontab feeds
 * the lines of one source in order to an Importer, which applies environment lines to the lines
 * below them. PlainTail tries to keep a command as it is; when it gives nothing, Script builds a
 * wrapper and the entry starts that. A refused line stays as a remark and makes the exit code 1.
 * Scripts reach the disk before the data file that names them.
 */
#include "tools/importcrontab.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "platform/paths.h"
#include "queue/cronwords.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "tools/atline.h"

namespace {

// The longest data-file line written. Command refuses a longer entry, since one cut short would
// run something else; Write cuts remarks to it.
constexpr size_t kLineRoom = 255;
constexpr const char* kDefaultShell = "/bin/sh";
// cron gives a job an input that ends at once; Tavrix's own is the session's terminal.
constexpr const char* kNoInput = " </dev/null";

// Characters that mean something to the shell cron hands every command to; a double quote is
// read the same way by Tavrix's direct start where it groups whole words.
constexpr const char* kShellSyntax = "|&;<>()$`'\\*?[]~#{}";
// What makes a shell line more than one simple command, so that an input given on the line's
// end would not reach all of it.
constexpr const char* kCompound = ";&|(){}`<\n";

// A trailing "\r" goes too, for crontabs with CRLF line ends. The result is a view into the
// caller's text.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// An environment line's value as cron takes it: blanks around it dropped, one pair of quotes
// around the whole of it removed.
std::string EnvironmentValue(std::string_view line) {
  // The line must contain "=", which EnvironmentName has established by now. The first one splits
  // it, so a value may hold more. Quotes that do not match, or a single one, stay in the value.
  std::string_view value = Trimmed(line.substr(line.find('=') + 1));
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

bool Contains(std::string_view text, const char* chars) {
  return text.find_first_of(chars) != std::string_view::npos;
}

// True when a direct start, splitting at blanks with double quotes grouping, gives the program
// the words the shell would: no shell syntax, and each double quote opens at a word's start or
// closes at its end.
bool DirectStartReadsAsShell(std::string_view args) {
  if (Contains(args, kShellSyntax))
    return false;
  bool quoted = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != '"')
      continue;
    bool atStart = i == 0 || IsBlank(args[i - 1]);
    bool atEnd = i + 1 == args.size() || IsBlank(args[i + 1]);
    // "\"a b\" c" passes. "a\"b c\"" fails because its quote opens inside a word, where the shell
    // would join the parts. A quote left open fails at the final return.
    if (quoted ? !atEnd : !atStart)
      return false;
    quoted = !quoted;
  }
  return !quoted;
}

// cron's command: up to its first "%" not written "\%", with "\%" read as "%"; what follows is
// the job's input, each further "%" a line end.
void SplitInput(std::string_view text, std::string& command, std::string& input, bool& hasInput) {
  // "mail bob%Hi%Bye" gives the command "mail bob" and the input "Hi", line end, "Bye", line end.
  // A lone "%" at the end sets hasInput with an empty input.
  std::string* out = &command;
  hasInput = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Tested before the bare "%", so that an escaped one neither ends the command nor breaks a
    // line of input.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '%') {
      *out += '%';
      ++i;
    } else if (text[i] == '%') {
      if (hasInput) {
        input += '\n';
      } else {
        hasInput = true;
        out = &input;
      }
    } else {
      *out += text[i];
    }
  }
  // Script puts the here-document's end word right after the input, and the shell recognises that
  // word only on a line of its own.
  if (!input.empty() && input.back() != '\n')
    input += '\n';
}

// Replacing other characters by "_" keeps the name one word without shell syntax in the entry: "my
// job" becomes "my_job". With at most 36 characters here, adding "-12.sh" makes 42, within the 49
// that an entry keeps for a program.
std::string ScriptBaseName(const std::string& source) {
  std::string base = source == "stdin" ? "crontab" : FileNameOf(source);
  for (char& c : base)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
      c = '_';
  return base.empty() ? "crontab" : base.substr(0, 36);
}

// Converts one crontab. Lines have to come from top to bottom, because the variables and the time
// zone gathered so far decide how a later line is treated. It holds the options by reference, so
// they must outlive it.
class Importer {
 public:
  explicit Importer(const ImportOptions& options) : options_(options) {}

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
    // Environment lines are sorted out before the times are read; otherwise "NAME=value" would be
    // refused as a bad minute field.
    if (std::string_view name = EnvironmentName(text); !name.empty())
      return Environment(text, std::string(name));
    std::string_view rest = text, word;
    TakeBlankWord(rest, word);
    std::vector<std::string> fields;
    // A shorthand word stands for all five time fields, so fields then has one element; Command
    // relies on that size.
    if (word[0] == '@') {
      if (!ShorthandFields(word))
        return Refuse(text, "'" + std::string(word) + "' is no schedule word");
      fields.emplace_back(word);
    } else {
      fields.emplace_back(word);
      // The size is tested before a word is taken, so the sixth word stays in rest as the start of
      // the user or command.
      while (fields.size() < 5 && TakeBlankWord(rest, word))
        fields.emplace_back(word);
      if (fields.size() < 5)
        return Refuse(text, "fewer than five time fields and no command");
      int f = 0;
      for (const std::string& field : fields) {
        std::string problem = TimeFieldProblem(f, field);
        if (!problem.empty())
          return Refuse(text, std::string("the ") + TimeFieldName(f) + " field '" + field +
                                  "' is not cron's: " + problem);
        ++f;
      }
    }
    // SystemUser also takes the user off rest, so it has to run after the times and before the
    // test for a missing command.
    if (options_.system && !SystemUser(text, rest))
      return;
    if (rest.empty())
      return Refuse(text, "no command");
    // This holds for shorthand words too: once a zone is set, every entry below is refused until
    // an empty value clears it.
    if (!timeZone_.empty())
      return Refuse(text, timeZone_ +
                              " sets this line's times in another zone, and Tavrix reads every "
                              "time in its own: convert the times, or run a Tavrix with that TZ");
    if (IsRebootWord(fields[0]))
      Note("@reboot runs once each time Tavrix starts");
    Command(text, fields, rest);
  }

  CrontabImport result;

 private:
  // MAILTO and the zone names stay out of environment_, so they do not by themselves force later
  // commands into scripts. Whatever the name, the line itself is kept as a remark.
  void Environment(std::string_view text, const std::string& name) {
    std::string value = EnvironmentValue(text);
    if (name == "MAILTO") {
      Note("MAILTO not carried over: Tavrix sends no mail; a run's output is kept (tvxctl output)");
    } else if (name == "CRON_TZ" || name == "TZ") {
      timeZone_ =
          value.empty() ? "" : name + "=" + value + " (line " + std::to_string(number_) + ")";
      Note(name + (value.empty() ? " cleared" : " set: the lines below it are refused"));
    } else {
      // A repeated name gets its new value in its old place. Entries above keep the former value,
      // since they were converted before this line was read.
      auto it = environment_.begin();
      while (it != environment_.end() && it->first != name)
        ++it;
      if (it == environment_.end())
        environment_.emplace_back(name, value);
      else
        it->second = value;
      Note(name + "= kept: the lines below it run through a script that sets it");
    }
    Write("# " + std::string(text));
  }

  // The user field of the system format: dropped for the user Tavrix runs as.
  bool SystemUser(std::string_view text, std::string_view& rest) {
    // On false the refusal has already been recorded, so the caller just returns.
    std::string_view user;
    if (!TakeBlankWord(rest, user)) {
      Refuse(text, "no user field, which a system crontab has after the times");
      return false;
    }
    if (user != options_.user) {
      Refuse(text, "it runs as " + std::string(user) + ", and Tavrix starts programs as " +
                       options_.user + " only: import it into a Tavrix that runs as " +
                       std::string(user));
      return false;
    }
    return true;
  }

  // SHELL=/bin/sh is the default anyway and needs no script; any other variable or shell does.
  bool NeedsEnvironment() const {
    for (const auto& [name, value] : environment_)
      if (name != "SHELL" || value != kDefaultShell)
        return true;
    return false;
  }

  std::string Shell() const {
    for (const auto& [name, value] : environment_)
      if (name == "SHELL" && !value.empty())
        return value;
    return kDefaultShell;
  }

  // The line's tail as cron would run it, or empty with why it takes a script.
  std::string PlainTail(std::string_view commandText, std::string& why) const {
    // The tests run in this order and the first that applies is the reason reported. An escaped
    // "\%" leads to a script as well, because it would have to be unescaped first.
    if (commandText.find('%') != std::string_view::npos) {
      why = "cron reads '%' in a command as its input";
      return "";
    }
    if (NeedsEnvironment()) {
      why = "it needs the environment lines above it";
      return "";
    }
    std::string_view args = commandText, program;
    TakeBlankWord(args, program);
    std::string word(program);
    PathParts parts = SplitPath(word);
    bool shell = StartsThroughShell(word);
    // "NAME=value" in front of a command is the shell's too, whatever its extension.
    if (Contains(word, kShellSyntax) || Contains(word, "\"=")) {
      why = "the shell reads its program word '" + word + "'";
      return "";
    }
    std::string options(args);
    if (shell) {
      // With "a; b" an input added at the end would reach b alone, so a compound command goes into
      // a script.
      if (Contains(commandText, kCompound)) {
        why = "it is more than one simple command, and cron gives all of it an empty input";
        return "";
      }
      // The leading blank is dropped when there are no arguments, because the return below puts
      // its own blank before the options. The added text counts towards the length limit.
      options += options.empty() ? std::string(kNoInput).substr(1) : kNoInput;
    } else if (!DirectStartReadsAsShell(args)) {
      why = "Tavrix starts " + parts.name + parts.ext +
            " without a shell, and its arguments need one";
      return "";
    }
    if (parts.dir.size() > kPathCapacity + 1 ||
        parts.name.size() + parts.ext.size() > kProgramCapacity ||
        options.size() > kOptionsCapacity) {
      why = "it is longer than an entry keeps (directory 79, program 49, arguments 49 characters)";
      return "";
    }
    // An absolute path gets the drive, so "/usr/bin/x" becomes "C:/usr/bin/x"; other program words
    // stay as written.
    std::string drive = word[0] == '/' ? "C:" : "";
    return drive + word + (options.empty() ? "" : " " + options);
  }

  // A script that runs the command as cron does: the chosen shell, the crontab's variables,
  // the "%" text as its input or else an input that ends at once.
  std::string Script(std::string_view commandText, const std::string& name) {
    // An unusable folder gives an empty result with no script recorded, which Command turns into a
    // refusal.
    const std::string& folder = options_.scriptFolder;
    if (folder.empty() || folder[0] != '/' || folder.size() > kPathCapacity)
      return "";
    std::string command, input;
    bool hasInput = false;
    SplitInput(commandText, command, input, hasInput);
    // The wrapper itself runs under /bin/sh whatever SHELL says; the chosen shell is started at
    // its end with the command as one argument.
    std::string text = "#!/bin/sh\n# " + options_.source + " line " + std::to_string(number_) +
                       ", as cron runs it (made by tvxctl import-crontab)\n";
    std::string shell = Shell();
    bool shellSet = false;
    for (const auto& [var, value] : environment_) {
      text += var + "=" + ShellWord(value) + "; export " + var + "\n";
      shellSet = shellSet || var == "SHELL";
    }
    // A job may read SHELL, so it is set even when the crontab does not give it.
    if (!shellSet)
      text += "SHELL=" + ShellWord(shell) + "; export SHELL\n";
    // exec replaces the wrapper by the chosen shell, so that shell's exit code is the script's
    // own.
    text += "exec " + ShellWord(shell) + " -c " + ShellWord(command);
    if (!hasInput) {
      text += " </dev/null\n";
    } else {
      // The end word grows until no input line equals it: an input line "TAVRIX_INPUT" makes it
      // "TAVRIX_INPUT_". The "\n" put in front lets the first line match too. Quoting the word
      // below keeps the shell from expanding "$" and backquotes in the input.
      std::string end = "TAVRIX_INPUT";
      while (("\n" + input).find("\n" + end + "\n") != std::string::npos)
        end += "_";
      text += " <<'" + end + "'\n" + input + end + "\n";
    }
    result.scripts.push_back({name, text});
    return "C:" + folder + "/" + name;
  }

  void Command(std::string_view text,
               const std::vector<std::string>& fields,
               std::string_view commandText) {
    std::string why;
    std::string tail = PlainTail(commandText, why);
    // An empty tail means that a script is needed, with the reason in why; a usable tail has at
    // least the program word.
    if (tail.empty()) {
      std::string base =
          options_.scriptBase.empty() ? ScriptBaseName(options_.source) : options_.scriptBase;
      // The line number keeps the names apart within one crontab, as in "crontab-12.sh"; the base
      // keeps different sources apart.
      std::string name = base + "-" + std::to_string(number_) + ".sh";
      tail = Script(commandText, name);
      if (tail.empty())
        return Refuse(text, "it needs a script (" + why + "), and the scripts folder '" +
                                options_.scriptFolder +
                                "' is no absolute path of at most 79 characters: give one with "
                                "--scripts");
      Note("runs the script " + options_.scriptFolder + "/" + name + ": " + why);
    }
    std::vector<std::string> lines;
    bool bothDays = fields.size() == 5 && fields[2][0] != '*' && fields[4][0] != '*';
    if (bothDays) {
      lines.push_back(Join({fields[0], fields[1], fields[2], fields[3], "*"}) + " " + tail);
      lines.push_back(Join({fields[0], fields[1], "*", fields[3], fields[4]}) + " " + tail);
    } else {
      lines.push_back(Join(fields) + " " + tail);
    }
    // Both lines are measured before either is written, so an entry is not imported by half.
    for (const std::string& line : lines)
      if (line.size() > kLineRoom)
        return Refuse(text, "longer than 255 characters");
    if (bothDays) {
      Note(
          "day of month and weekday both given: cron runs on either, so it becomes two lines "
          "(a day that is both runs it twice)");
    }
    for (const std::string& line : lines) {
      Report("wrote: " + line);
      Write(line);
    }
  }

  static std::string Join(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& w : words)
      joined += (joined.empty() ? "" : " ") + w;
    return joined;
  }

  // Keeps the line as a remark, so the data file shows what was left out, and marks the whole
  // import as refused. Nothing resets that mark.
  void Refuse(std::string_view text, const std::string& why) {
    result.refused = true;
    Report("refused: " + why);
    Write("# " + std::string(text));
  }
  void Note(const std::string& what) { Report("note: " + what); }
  // Source and line number lead the text, as in "stdin:12: note: ...", so that a report can be
  // traced to its line.
  void Report(const std::string& what) {
    result.reports.push_back(options_.source + ":" + std::to_string(number_) + ": " + what);
  }
  // Tavrix reads a longer line in pieces, and a piece of a remark would be read as an entry.
  void Write(const std::string& line) { result.dataFile += line.substr(0, kLineRoom) + "\r\n"; }

  const ImportOptions& options_;
  int number_ = 0;
  // Names are unique and in order of first appearance, the order in which Script sets them.
  std::vector<std::pair<std::string, std::string>> environment_;
  std::string timeZone_;  // the line that set another zone, empty when none
};

bool ReadAll(const std::string& name, std::string& text) {
  FILE* in = name == "-" ? stdin : fopen(name.c_str(), "rb");
  char buffer[65536];
  size_t got = 0;
  // When fopen failed the loop is skipped and errno still holds its reason.
  while (in && (got = fread(buffer, 1, sizeof buffer, in)) > 0)
    text.append(buffer, got);
  bool ok = in && !ferror(in);
  // Taken before fclose, which may change errno. A failure while reading is reported as EIO.
  int error = in ? EIO : errno;
  if (in && in != stdin)
    fclose(in);
  if (!ok)
    fprintf(stderr, "tvxctl: import-crontab: %s cannot be read: %s\n",
            name == "-" ? "standard input" : name.c_str(), strerror(error));
  return ok;
}

// Written whole to a new file beside it and renamed over it, so that no reader sees half.
bool WriteWhole(const std::string& path, const std::string& text, mode_t mode) {
  std::string work = path + ".new";
  // O_NOFOLLOW makes the open fail if the work file's name is a symbolic link.
  int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  // fchmod sets the exact mode, whatever the umask or a leftover work file had. A short write
  // counts as a failure. fsync comes before the rename, so that the final name does not point to
  // contents that have not reached the disk.
  bool ok = fd >= 0 && fchmod(fd, mode) == 0 &&
            write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            fsync(fd) == 0;
  // close stands first so that it runs even after a failure, and its own error counts too.
  if (fd >= 0)
    ok = close(fd) == 0 && ok;
  ok = ok && rename(work.c_str(), path.c_str()) == 0;
  if (!ok) {
    fprintf(stderr, "tvxctl: import-crontab: %s cannot be written: %s\n", path.c_str(),
            strerror(errno));
    // Removed after the message, because unlink could change the errno printed there.
    unlink(work.c_str());
  }
  return ok;
}

// The effective user counts. Without a passwd entry its number is used, and the crontab's user
// field is compared with that text.
std::string CurrentUser() {
  struct passwd* pw = getpwuid(geteuid());
  return pw ? pw->pw_name : std::to_string(geteuid());
}

std::string FolderOf(const std::string& path) {
  std::string absolute = AbsolutePath(path);
  size_t slash = absolute.rfind('/');
  // For a file directly under the root, cutting at the slash would leave an empty name.
  return slash == 0 ? "/" : absolute.substr(0, slash);
}

}  // namespace

bool IsSystemCrontab(const std::string& path) {
  // "-" means standard input and must not be turned into a path.
  std::string absolute = path == "-" ? path : AbsolutePath(path);
  return absolute == "/etc/crontab" || absolute.rfind("/etc/cron.d/", 0) == 0;
}

CrontabImport ImportCrontab(std::string_view crontab, const ImportOptions& options) {
  Importer importer(options);
  int number = 0;
  // A last line without a line end is still taken, and a final line end adds no empty line. Empty
  // lines in between count, so the numbers match the source.
  while (!crontab.empty()) {
    size_t end = crontab.find('\n');
    std::string_view line = crontab.substr(0, end);
    crontab.remove_prefix(end == std::string_view::npos ? crontab.size() : end + 1);
    importer.Line(++number, line);
  }
  return std::move(importer.result);
}

int ImportCrontabCommand(const std::vector<std::string>& args) {
  bool system = false;
  std::string output, scripts;
  std::vector<std::string> files;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--system") {
      // An option without its value falls through to the refusal below, while a lone "-" is taken
      // as a file, the standard input.
      system = true;
    } else if ((a == "-o" || a == "--scripts") && i + 1 < args.size()) {
      (a == "-o" ? output : scripts) = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      fprintf(stderr,
              "tvxctl: import-crontab takes --system, -o DATAFILE, --scripts DIR and "
              "files, not '%s'\n",
              a.c_str());
      return 1;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty())
    files.push_back("-");
  // Worked out after all arguments are read, because the default lies beside the data file and -o
  // may come last.
  if (scripts.empty())
    scripts = (output.empty() ? AbsolutePath("") : FolderOf(output)) + "/Tavrix.CRON";
  scripts = AbsolutePath(scripts);
  std::string dataFile;
  bool ok = true;
  std::set<std::string> basesTaken;  // two sources of one name must not share their scripts
  for (const std::string& file : files) {
    std::string text;
    if (!ReadAll(file, text)) {
      // The other sources are still converted; the failure shows in the exit code.
      ok = false;
      continue;
    }
    // --system applies to every source; without it the path of each decides.
    ImportOptions options{file == "-" ? "stdin" : file, system || IsSystemCrontab(file),
                          CurrentUser(), scripts, ""};
    std::string base = ScriptBaseName(options.source);
    // insert reports false for a base already used, so "/a/jobs" and "/b/jobs" get the bases
    // "jobs" and "jobs.2".
    for (int n = 2; !basesTaken.insert(base).second; ++n)
      base = ScriptBaseName(options.source) + "." + std::to_string(n);
    options.scriptBase = base;
    CrontabImport result = ImportCrontab(text, options);
    // The folder is made when the first script needs it, open to its owner alone; one that exists
    // is accepted. A failure here ends the command before any data file is written.
    if (!result.scripts.empty() && mkdir(scripts.c_str(), 0700) != 0 && errno != EEXIST) {
      fprintf(stderr, "tvxctl: import-crontab: %s cannot be made: %s\n", scripts.c_str(),
              strerror(errno));
      return 1;
    }
    // WriteWhole stands first so that the remaining scripts are still written after one has
    // failed.
    for (const ImportScript& script : result.scripts)
      ok = WriteWhole(scripts + "/" + script.name, script.text, 0700) && ok;
    for (const std::string& report : result.reports)
      fprintf(stderr, "%s\n", report.c_str());
    dataFile += result.dataFile;
    ok = ok && !result.refused;
  }
  // The data file is written even when lines were refused or a source could not be read; the exit
  // code is then 1 all the same.
  if (!output.empty())
    return WriteWhole(output, dataFile, 0644) && ok ? 0 : 1;
  // A full disk or a closed pipe behind the standard output is a data file not written.
  bool written = fwrite(dataFile.data(), 1, dataFile.size(), stdout) == dataFile.size();
  if (fflush(stdout) != 0 || ferror(stdout) || !written) {
    fprintf(stderr, "tvxctl: import-crontab: the data file was not written whole: %s\n",
            strerror(errno));
    return 1;
  }
  return ok ? 0 : 1;
}
