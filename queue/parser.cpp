#include "queue/parser.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <optional>

#include "common/text.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "queue/cronwords.h"
#include "queue/schedulerstate.h"

namespace {

struct FieldRule {
  TimeFields::Field field;
  const char* name;
  uint16_t low, high;  // the range of "*" and the values that draw no note
  const char* note;
  int (*nameValue)(std::string_view);  // months and weekdays may be named
};

// Weekday 7 is a second Sunday: a "*" covers 0 to 7 so that its steps count as cron counts them.
constexpr FieldRule kFields[5] = {
    {TimeFields::kMinutes, "MIN", 0, 59, "NOTE: Bad MIN [ %d ]  LN: %d", nullptr},
    {TimeFields::kHours, "HOUR", 0, 23, "NOTE: Bad HOUR [ %d ]  LN: %d", nullptr},
    {TimeFields::kDays, "DAY", 1, 31, "NOTE: Bad DAY [ %d ]  LN: %d", nullptr},
    {TimeFields::kMonths, "MONTH", 1, 12, "NOTE: Bad MONTH [ %d ]  LN: %d", MonthNumber},
    {TimeFields::kDow, "DOW", 0, 7, "NOTE: Bad DOW [ %d ]  LN: %d", WeekdayNumber},
};

// The first word of text; it is dropped from text, which then begins with the next word.
bool TakeWord(std::string_view& text, std::string_view& word) {
  return TakeBlankWord(text, word);
}

bool TakeWord(std::string_view& text, std::string& word) {
  std::string_view view;
  if (!TakeWord(text, view))
    return false;
  word.assign(view);
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A field as cron writes it:
//   field = item {"," item}
//   item  = ["!"] ("*" | value ["-" value]) ["/" step]     a step needs "*" or a range
//   value = digits | name                                  names in months and weekdays only
//   step  = digits above 0
// Anything else refuses the line. A value out of the field's range is kept with its note: it
// never matches.
class FieldReader {
 public:
  explicit FieldReader(const FieldRule& rule) : rule_(rule) {}

  // False with problem set when the text is no field.
  bool Read(std::string_view word) {
    size_t pos = 0;
    while (!full_) {
      size_t comma = word.find(',', pos);
      std::string_view item =
          word.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
      if (item.empty())
        return Refuse("an empty item in the list");
      if (!ReadItem(item))
        return false;
      if (comma == std::string_view::npos)
        break;
      pos = comma + 1;
    }
    return true;
  }

  std::vector<TimeValue> values;
  std::vector<uint16_t> outOfRange;  // each value that draws the field's note
  std::string problem;
  bool full = false;  // values past kValueListCapacity were dropped

 private:
  bool Refuse(std::string why) {
    problem = std::move(why);
    return false;
  }

  bool ReadItem(std::string_view item) {
    const std::string written(item);
    bool marked = item[0] == '!';
    if (marked)
      item.remove_prefix(1);
    std::optional<std::string_view> stepText;
    if (size_t slash = item.find('/'); slash != std::string_view::npos) {
      stepText = item.substr(slash + 1);
      item = item.substr(0, slash);
    }
    long first, last;
    bool range = true;
    if (item == "*") {
      first = rule_.low;
      last = rule_.high;
    } else {
      size_t dash = item.find('-');
      range = dash != std::string_view::npos;
      if (!Value(item.substr(0, dash), "start", first))
        return false;
      last = first;
      if (range && !Value(item.substr(dash + 1), "end", last))
        return false;
      if (last < first)
        return Refuse("the range '" + written + "' runs backwards");
    }
    long step = 1;
    if (stepText) {
      if (!IsDigits(*stepText))
        return Refuse("the step of '" + written + "' is no number");
      step = std::min(ReadDecimal(*stepText), 65536L);  // past every value: the first alone
      if (step == 0)
        return Refuse("a step of 0 in '" + written + "'");
      if (!range)
        return Refuse("a step needs a range or '*' in '" + written + "'");
    }
    for (long v = first; v <= last && !full_; v += step)
      Add(static_cast<uint16_t>(v), marked);
    return true;
  }

  // part: which end of a range the text is, for the note of an empty one.
  bool Value(std::string_view text, const char* part, long& value) {
    if (text.empty())
      return Refuse(std::string("a range without its ") + part);
    if (rule_.nameValue) {
      int named = rule_.nameValue(text);
      if (named >= 0) {
        value = named;
        return true;
      }
    }
    if (!IsDigits(text))
      return Refuse("'" + std::string(text) + "' is no number" +
                    (rule_.nameValue ? " or name" : ""));
    value = std::min(ReadDecimal(text), 65535L);
    return true;
  }

  void Add(uint16_t v, bool marked) {
    if (values.size() >= kValueListCapacity) {
      full = full_ = true;
      return;
    }
    if (v < rule_.low || v > rule_.high)
      outOfRange.push_back(v);
    if (rule_.field == TimeFields::kDow && v == 7)
      v = 0;
    values.push_back(TimeValue{v, static_cast<int16_t>(marked ? 1 : 0)});
  }

  const FieldRule& rule_;
  bool full_ = false;
};

void BadOption(int32_t line, int kind) {
  if (line == 0) {
    LOG(kLogBoth, "NOTE: BAD Option or Override!  AT PIPE");
  } else if (kind == kScheduleLine) {
    LOG(kLogBoth, "NOTE: BAD Option or Override!  LN: %ld", static_cast<long>(line));
  } else {
    LOG(kLogBoth, "NOTE: BAD Option or Override!  AT LN: %ld", static_cast<long>(line));
  }
}

// "/SIZE:X,Y" and "/POS:X,Y"
void ReadPair(const std::string& word,
              size_t colon,
              const char* name,
              int16_t& x,
              int16_t& y,
              int32_t line) {
  if (colon + 1 >= word.size()) {
    LOG(kLogBoth, "NOTE: %s:X,Y  Need X value!  LN: %d", name, line);
    return;
  }
  x = static_cast<int16_t>(ReadDecimal(word, colon + 1));
  size_t comma = word.find(',');
  if (comma == std::string::npos) {
    x = 0;
    LOG(kLogBoth, "NOTE: %s:X,Y  Need ','!  LN: %d", name, line);
    return;
  }
  if (comma + 1 >= word.size()) {
    x = 0;
    LOG(kLogBoth, "NOTE: %s:X,Y  Need Y value!  LN: %d", name, line);
    return;
  }
  y = static_cast<int16_t>(ReadDecimal(word, comma + 1));
}

// Applies one switch word; typeFlags receives the forced program type of "/PM", "/OS2", "/VDM".
// False when the word is no switch (its note is logged).
bool ApplySwitch(const std::string& word,
                 QueueEntry& entry,
                 uint32_t& typeFlags,
                 int32_t line,
                 int kind) {
  std::string up = UpperAscii(word);
  if (StartsWith(up, "/SIZE:")) {
    int16_t x = entry.sizeX(), y = entry.sizeY();
    ReadPair(up, 5, "/SIZE", x, y, line);
    entry.SetSize(x, y);
  } else if (StartsWith(up, "/POS:")) {
    int16_t x = entry.posX(), y = entry.posY();
    ReadPair(up, 4, "/POS", x, y, line);
    entry.SetPosition(x, y);
  } else if (StartsWith(up, "/M:")) {
    entry.SetMacro(word.substr(3));  // as written: commands are case-sensitive here
  } else if (up == "/NJ") {
    entry.notJumpable = 1;
  } else if (StartsWith(up, "/NU")) {
    if (up.size() > 3 && up[3] == ':') {
      if (up.size() == 4) {
        LOG(kLogBoth, "NOTE: /NU:#  ':' without #!  LN: %ld", static_cast<long>(line));
        entry.notifyUser = 1;
      } else {
        entry.notifyUser = 2;
        entry.expectedRc = static_cast<uint16_t>(ReadDecimal(up, 4));
      }
    } else {
      entry.notifyUser = 1;
    }
  } else if (StartsWith(up, "/FG")) {
    entry.fgBg = 1;
  } else if (StartsWith(up, "/BG")) {
    entry.fgBg = 2;
  } else if (up == "/PM") {
    typeFlags = FAPPTYP_WINDOWAPI_32;
  } else if (up == "/OS2") {
    typeFlags = FAPPTYP_WINDOWCOMPAT_32;
  } else if (up == "/VDM") {
    typeFlags = FAPPTYP_DOS;
  } else if (StartsWith(up, "/FULL")) {
    entry.screenMode = 1;
    if (up.size() > 5 && up[5] == '-')
      entry.minimized = 1;
  } else if (StartsWith(up, "/WIND")) {
    entry.screenMode = 2;
    if (up.size() > 5 && up[5] == '-')
      entry.minimized = 1;
  } else {
    BadOption(line, kind);
    return false;
  }
  return true;
}

thread_local ProgramFactsCache* activeCache = nullptr;

ProgramFacts LookUp(const std::string& word) {
  ProgramFacts facts;
  DosQueryAppType(word, facts.typeFlags);
  PathParts parts = SplitPath(word);
  std::string host = ToHostPath(word);
  facts.found = parts.dir.empty() ? !SearchPath(ToHostPath(parts.name + parts.ext)).empty()
                                  : FileExists(host) || !SearchPath(host).empty();
  return facts;
}

const ProgramFacts& FactsOf(const std::string& word) {
  static thread_local ProgramFacts uncached;
  if (!activeCache)
    return uncached = LookUp(word);
  auto it = activeCache->facts.find(word);
  if (it == activeCache->facts.end())
    it = activeCache->facts.emplace(word, LookUp(word)).first;
  return it->second;
}

struct Now {
  uint16_t year, month, day, hour, minute;
};

// Reads the AT words in front of the switches. False with status set when refused.
bool ReadAtWords(std::string_view& text, QueueEntry& entry, const Now& now, uint16_t& status) {
  std::string marker, date, time, w1, w2;
  if (!TakeWord(text, marker) || !TakeWord(text, date))
    return false;
  if (!TakeWord(text, time))
    return false;
  if (date.size() + time.size() > kAtTimeCapacity) {
    LOG(kLogBoth, "NOTE: AT DATE/TIME words too long!");
    return false;
  }
  entry.SetAtTime(date + '\xFA' + time);
  uint16_t month = 0, day = 0, year = 0, hour = 0, minute = 0;
  size_t s1 = date.find('/');
  month = static_cast<uint16_t>(ReadDecimal(date.substr(0, s1)));
  if (s1 != std::string::npos) {
    size_t s2 = date.find('/', s1 + 1);
    day = static_cast<uint16_t>(ReadDecimal(date.substr(s1 + 1, s2 - s1 - 1)));
    if (s2 != std::string::npos)
      year = static_cast<uint16_t>(ReadDecimal(date, s2 + 1));
  }
  size_t colon = time.find(':');
  hour = static_cast<uint16_t>(ReadDecimal(time.substr(0, colon)));
  if (colon != std::string::npos)
    minute = static_cast<uint16_t>(ReadDecimal(time, colon + 1));
  const uint16_t at[5] = {year, month, day, hour, minute};
  const uint16_t cur[5] = {now.year, now.month, now.day, now.hour, now.minute};
  for (int i = 0; i < 5; ++i) {
    if (at[i] < cur[i]) {
      status = kParseAtPast;
      return false;
    }
    if (at[i] > cur[i])
      break;
  }
  if (!TakeWord(text, w1) || !TakeWord(text, w2))
    return false;
  if (w1.size() + w2.size() > kEnteredOnCapacity) {
    LOG(kLogBoth, "NOTE: AT Entered-on words too long!");
    return false;
  }
  entry.SetComment("AT Queue Entered on " + w1 + " " + w2);
  return true;
}

bool TooLong(size_t length, size_t capacity, const char* what, int32_t line) {
  if (length <= capacity)
    return false;
  LOG(kLogBoth, "NOTE: %s longer than %zu characters!  LN: %ld", what, capacity,
      static_cast<long>(line));
  return true;
}

// The last word of the line, for the note of a line that names no program.
void NoProgram(const std::string& text, int32_t line) {
  std::vector<std::string_view> words = BlankWords(text);
  std::string last = words.empty() ? std::string() : std::string(words.back());
  LOG(kLogBoth, "NOTE: No program after '%s'  LN: %ld", last.c_str(), static_cast<long>(line));
}

// The five time fields, or the "@" word that stands for them. False (with a note) when the line
// is no schedule line.
bool ReadTimeFields(const std::string& text,
                    std::string_view& rest,
                    int32_t line,
                    QueueEntry& entry) {
  std::string_view first = rest;
  std::string_view word;
  if (std::string_view name = EnvironmentName(rest); !name.empty()) {
    LOG(kLogBoth, "NOTE: %.*s= not read; programs get the environment Tavrix started with  LN: %ld",
        static_cast<int>(name.size()), name.data(), static_cast<long>(line));
    return false;
  }
  if (!TakeWord(first, word))
    return false;
  std::string_view fields;
  if (word[0] == '@') {
    const char* shorthand = ShorthandFields(word);
    if (!shorthand) {
      LOG(kLogBoth, "NOTE: '%.*s' not understood  LN: %ld", static_cast<int>(word.size()),
          word.data(), static_cast<long>(line));
      return false;
    }
    rest = first;
    if (*shorthand == '\0') {  // "@reboot": never due by the clock, started once at start-up
      for (const FieldRule& rule : kFields)
        entry.times.SetValues(rule.field, std::span<const TimeValue>());
      return true;
    }
    fields = shorthand;
  }
  std::string_view& from = fields.empty() ? rest : fields;
  for (const FieldRule& rule : kFields) {
    if (!TakeWord(from, word)) {
      NoProgram(text, line);
      return false;
    }
    if (word == "*")
      continue;
    FieldReader reader(rule);
    if (!reader.Read(word)) {
      LOG(kLogBoth, "NOTE: Bad %s field [ %.*s ]: %s; the line is not scheduled  LN: %ld",
          rule.name, static_cast<int>(word.size()), word.data(), reader.problem.c_str(),
          static_cast<long>(line));
      return false;
    }
    for (uint16_t v : reader.outOfRange)
      LOG(kLogBoth, rule.note, v, line);
    if (reader.full)
      LOG(kLogBoth, "NOTE: Too many values, rest ignored  LN: %d", line);
    entry.times.SetValues(rule.field, reader.values);
  }
  return true;
}

// The switches up to the program word, which is left in word (a part of rest's text). False
// (with a note) when the line names no program or a switch stands for a path.
bool ReadSwitches(const std::string& text,
                  std::string_view& rest,
                  int32_t line,
                  int kind,
                  QueueEntry& entry,
                  uint32_t& forcedType,
                  std::string_view& word) {
  for (;;) {
    if (!TakeWord(rest, word)) {
      if (kind == kScheduleLine)
        NoProgram(text, line);
      return false;
    }
    if (word[0] != '/')
      return true;
    std::string switchWord(word);
    if (!ApplySwitch(switchWord, entry, forcedType, line, kind) &&
        LooksLikeAbsolutePath(switchWord)) {
      // Read as a switch, the words behind it would become the program.
      LOG(kLogBoth, "NOTE: '%s' is no switch; an absolute path is written C:%s  LN: %ld",
          switchWord.c_str(), switchWord.c_str(), static_cast<long>(line));
      return false;
    }
  }
}

// The session type from the program's file or the switch that forces one, and the drive.
void ApplyProgramType(const std::string& word,
                      const ProgramFacts& facts,
                      uint32_t forcedType,
                      QueueEntry& entry) {
  uint32_t typeFlags = facts.typeFlags;
  if (forcedType != 0) {
    entry.typeOverride = 1;
    typeFlags = forcedType;
  }
  entry.sessionType = typeFlags == FAPPTYP_WINDOWAPI_32 ? PM : typeFlags == FAPPTYP_DOS ? VDM : OS2;
  if (word.size() >= 2 && word[1] == ':') {
    int c = static_cast<unsigned char>(word[0]);
    if (c >= 'a' && c <= 'z')
      c -= 32;
    entry.drive = static_cast<int16_t>(c - 64);
  }
}

// The program word's directory (where in the word it starts, and its length) and name; its
// extension decides the shell and may override the type. False (with a note) for wildcards.
bool ReadProgramWord(const std::string& word,
                     uint32_t forcedType,
                     int32_t line,
                     int kind,
                     QueueEntry& entry,
                     size_t& pathAt,
                     size_t& pathLength,
                     std::string& program) {
  PathParts parts = SplitPath(word);
  pathAt = parts.drive.size();
  pathLength = parts.dir.empty() ? 0 : parts.dir.size() - 1;
  program = parts.name;
  if (parts.ext.empty()) {
    entry.useShell = 1;
  } else {
    program += parts.ext;
    entry.useShell = 0;
    std::string ext = UpperAscii(parts.ext);
    if (ext.find("CMD") != std::string::npos) {
      entry.sessionType = OS2;
      entry.useShell = 1;
      entry.typeOverride = 0;
      if (forcedType)
        LOG(kLogBoth, "NOTE: .CMD Override to Type OS2!  LN: %ld", static_cast<long>(line));
    } else if (ext.find("BAT") != std::string::npos) {
      entry.sessionType = VDM;
      entry.typeOverride = 0;
      if (forcedType)
        LOG(kLogBoth, "NOTE: .BAT Override to Type VDM!  LN: %ld", static_cast<long>(line));
    }
  }
  if (program.find_first_of("*?") != std::string::npos) {
    LOG(kLogBoth, "Wildcards arn't allowed here!");
    if (kind == kScheduleLine)
      LOG(kLogBoth, "NOTE: Wildcards in '%s'  LN: %ld", word.c_str(), static_cast<long>(line));
    return false;
  }
  return true;
}

// text: the line, whose words are taken off the front of rest.
//   schedule line = time fields | "@" word, {switch}, program word, [options]
//   AT line       = marker, run date, run time, entered on (two words), {switch}, program word,
//                   [options]
QueueEntry* Parse(const std::string& text,
                  std::string_view& rest,
                  int32_t line,
                  int kind,
                  uint16_t& status) TVX_REQUIRES(processLock) {
  auto entry = std::make_unique<QueueEntry>();
  entry->lineText = text;

  status = kParseRejected;
  if (kind == kAtLine) {
    DateTime dt = DosGetDateTime();  // only an AT line is compared with now
    Now now{static_cast<uint16_t>(dt.year - 1900), dt.month, dt.day, dt.hours, dt.minutes};
    if (!ReadAtWords(rest, *entry, now, status))
      return nullptr;
  } else if (!ReadTimeFields(text, rest, line, *entry)) {
    return nullptr;
  }

  uint32_t forcedType = 0;
  std::string_view wordView;
  if (!ReadSwitches(text, rest, line, kind, *entry, forcedType, wordView))
    return nullptr;
  const std::string word(wordView);
  const ProgramFacts& facts = FactsOf(word);
  ApplyProgramType(word, facts, forcedType, *entry);
  entry->notFound = facts.found ? 0 : 1;
  size_t pathAt = 0, pathLength = 0;
  std::string program;
  if (!ReadProgramWord(word, forcedType, line, kind, *entry, pathAt, pathLength, program))
    return nullptr;
  pathAt += static_cast<size_t>(wordView.data() - text.data());

  std::string_view options = rest.empty() ? std::string_view(" ") : rest;
  if (kind == kScheduleLine && InputSeparator(options) != std::string::npos) {
    LOG(kLogBoth, "NOTE: '%%' is passed to the program as written, not as its input  LN: %ld",
        static_cast<long>(line));
  }
  if (TooLong(pathLength, kPathCapacity, "Path", line) ||
      TooLong(program.size(), kProgramCapacity, "Program", line) ||
      TooLong(rest.size(), kOptionsCapacity, "Options", line) ||
      (entry->macro() && TooLong(entry->macro()->size(), kMacroCapacity, "Macro", line))) {
    return nullptr;
  }
  if (pathAt > UINT32_MAX)
    throw std::bad_alloc();  // a line past 4 GB: as good as out of memory
  entry->program = std::move(program);
  entry->pathAt = static_cast<uint32_t>(pathAt);
  entry->pathLength = static_cast<uint8_t>(pathLength);
  entry->optionsLength = static_cast<uint8_t>(rest.size());

  if (line != -1) {
    EntryList& list = kind == kAtLine ? scheduler.atList() : scheduler.queueList();
    ++EntryCounter(list, entry->sessionType);
  }
  entry->state = Ready;
  entry->skip = 0;
  status = kParseOk;
  return entry.release();
}

}  // namespace

ProgramFactsCache::ProgramFactsCache() : outer_(activeCache) {
  activeCache = this;
}
ProgramFactsCache::~ProgramFactsCache() {
  activeCache = outer_;
}

std::string TimeFieldProblem(int field, std::string_view text) {
  if (text == "*")
    return {};
  FieldReader reader(kFields[field]);
  return reader.Read(text) ? std::string() : reader.problem;
}

const char* TimeFieldName(int field) {
  return kFields[field].name;
}

long ReadDecimal(std::string_view text, size_t from) {
  size_t i = from;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < (LONG_MAX - 9) / 10)
      value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

bool RunsAtStart(const QueueEntry& entry) {
  std::string_view line = entry.lineText, word;
  return !entry.atTime() && TakeBlankWord(line, word) && IsRebootWord(word);
}

ScheduleWords SplitScheduleLine(std::string_view line) {
  ScheduleWords split;
  std::vector<std::string_view> words = BlankWords(line);
  size_t fields = !words.empty() && words[0][0] == '@' ? 1 : 5;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i < fields)
      split.fields[i] = words[i];
    else
      split.rest.emplace_back(words[i]);
  }
  return split;
}

QueueEntry* Process_Line(std::string& text, int32_t lineNumber, int kind, uint16_t& status) {
  try {
    TrimTrailingBlanks(text);
    std::string_view rest = text;
    QueueEntry* entry = Parse(text, rest, lineNumber, kind, status);
    if (status != kParseAtPast)
      text.erase(0, text.size() - rest.size());
    return entry;
  } catch (const std::bad_alloc&) {
    status = kParseNoMemory;
    return nullptr;
  }
}
