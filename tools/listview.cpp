/*
 * Turns the server's reply records into the list's table or its JSON array. ListTable and ListJson
 * both start with Rows, which splits the records, folds a duration into the entry it follows and
 * picks out the server's time and the paused flag. Time left is reckoned from that time, not from
 * the local clock. The rows are views into the replies, so the replies must stay alive and
 * unchanged until the output is built.
 */
#include "tools/listview.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/formatted.h"
#include "common/wire.h"
#include "platform/cp437.h"
#include "tools/atqueue.h"
#include "tools/history.h"
#include "tools/json.h"

namespace {

using std::string_view;

// Number, state, program and options have the same places in both kinds, but the due time is f[3]
// for 'Q' and f[5] for 'A', where a 'Q' row has its return code.
struct Row {
  char kind;  // 'Q' data-file entry, 'A' AT entry
  // Q number state due start rc program options; A number state date time due program options
  std::array<string_view, 8> f;
  string_view took;  // seconds its latest run took; empty: none yet
};

// The record's fields, the last one taking the rest; how many fields the record has in all.
template <size_t N>
size_t SplitFields(string_view record, std::array<string_view, N>& f) {
  // The loop runs one step past the last byte to close the final field. With N = 8 a record of ten
  // fields puts everything from the eighth on, separators included, into f[7] and returns 10; a
  // record of three leaves f[3] to f[7] untouched.
  size_t count = 0, start = 0;
  for (size_t i = 0; i <= record.size(); ++i) {
    if (i < record.size() && record[i] != kFieldMark)
      continue;
    if (count < N - 1) {
      f[count] = record.substr(start, i - start);
    } else if (count == N - 1) {
      f[N - 1] = record.substr(start);  // options stand last: a separator inside keeps them whole
    }
    ++count;
    start = i + 1;
  }
  return count;
}

bool AllDigits(string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == string_view::npos;
}

// The records, and the server's time from the end record.
std::vector<Row> Rows(std::span<const string_view> replies, string_view& now, bool& paused) {
  std::vector<Row> rows;
  rows.reserve(replies.size());
  paused = false;
  for (string_view reply : replies) {
    Row row{};
    size_t count = SplitFields(reply, row.f);
    const auto& f = row.f;
    // The end record does not stop the loop; records behind it are still read.
    if (count == 2 && f[1] == kEodReply) {
      now = f[0];
      continue;
    }
    if (count == 2 && f[0] == "paused") {
      paused = f[1] == "1";
      continue;
    }
    // A duration belongs to the row just before it, and only if that is an entry with the same
    // number. Any other "D" record fails the kind test below and is dropped, so the order of the
    // replies matters.
    if (count == 3 && f[0] == "D" && !rows.empty() && rows.back().kind == 'Q' &&
        rows.back().f[1] == f[1] && AllDigits(f[2])) {
      rows.back().took = f[2];
      continue;
    }
    // Too few fields drop the record; more than eight are accepted, since options may contain the
    // separator.
    if ((f[0] != "Q" && f[0] != "A") || count < row.f.size())
      continue;
    row.kind = f[0][0];
    rows.push_back(row);
  }
  return rows;
}

// Options are a single blank when there are none.
string_view Arguments(string_view options) {
  return options == " " ? string_view() : options;
}

// Printable ASCII as it is, the rest as Utf8OrCp437 shows it.
void AppendShown(std::string& out, string_view bytes) {
  for (char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and meet the first test; where it is
    // unsigned, they meet the second. One such byte sends the whole text through the conversion,
    // because a UTF-8 sequence can only be judged with its neighbours.
    if (c < 0x20 || c > 0x7E) {
      out += Utf8OrCp437(bytes, true);
      return;
    }
  }
  out += bytes;
}

std::string Shown(string_view bytes) {
  std::string out;
  AppendShown(out, bytes);
  return out;
}

// The text, then blanks to width, then one blank: printf's "%-*s ".
void AppendColumn(std::string& out, string_view text, size_t width) {
  // A text longer than width is not cut; it pushes the rest of its line to the right.
  out += text;
  if (text.size() < width)
    out.append(width - text.size(), ' ');
  out += ' ';
}

int ReadInt(string_view digits) {
  // A view need not end in NUL, which atoi needs, hence the copy. An empty field gives 0.
  return atoi(std::string(digits).c_str());
}

std::optional<std::chrono::sys_seconds> ReadTimeScanned(const std::string& text, bool withSeconds) {
  int y, mo, d, h, mi, s = 0, used = 0;
  int want = withSeconds ? 6 : 5;
  const char* format = withSeconds ? "%4d-%2d-%2d %2d:%2d:%2d%n" : "%4d-%2d-%2d %2d:%2d%n";
  int got = withSeconds ? sscanf(text.c_str(), format, &y, &mo, &d, &h, &mi, &s, &used)
                        : sscanf(text.c_str(), format, &y, &mo, &d, &h, &mi, &used);
  // %n is not counted in got. used holds the characters read, so comparing it with the size
  // refuses anything left over behind the time.
  if (got != want || static_cast<size_t>(used) != text.size())
    return std::nullopt;
  using namespace std::chrono;
  year_month_day date{year{y}, month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!date.ok())
    return std::nullopt;
  return sys_days{date} + hours{h} + minutes{mi} + seconds{s};
}

// "YYYY-MM-DD HH:MM", with ":SS" behind withSeconds; the server's own form is read by hand,
// any other as scanf reads it.
std::optional<std::chrono::sys_seconds> ReadTime(string_view text, bool withSeconds) {
  static constexpr string_view kForm = "dddd-dd-dd dd:dd:dd";
  string_view form = kForm.substr(0, withSeconds ? kForm.size() : kForm.size() - 3);
  if (text.empty())
    return std::nullopt;
  // n moves on at each separator, so the digits between two separators build one number:
  // "2024-05-01 09:30" fills parts with 2024, 5, 1, 9, 30 and leaves the seconds 0.
  int parts[6] = {}, n = 0;
  // Equal lengths are required first, which keeps text[i] in range in the loop.
  bool plain = text.size() == form.size();
  for (size_t i = 0; plain && i < form.size(); ++i) {
    if (form[i] != 'd') {
      plain = text[i] == form[i];
      ++n;
    } else if (text[i] >= '0' && text[i] <= '9') {
      parts[n] = parts[n] * 10 + (text[i] - '0');
    } else {
      plain = false;
    }
  }
  // A time such as "2024-5-1 9:30" has another length and is left to scanf.
  if (!plain)
    return ReadTimeScanned(std::string(text), withSeconds);
  using namespace std::chrono;
  year_month_day date{year{parts[0]}, month(static_cast<unsigned>(parts[1])),
                      day(static_cast<unsigned>(parts[2]))};
  if (!date.ok())
    return std::nullopt;
  return sys_days{date} + hours{parts[3]} + minutes{parts[4]} + seconds{parts[5]};
}

// The texts carry no zone and are treated alike, so the result is the difference between two clock
// readings. It is negative when due has passed, and there is none when either time is missing or
// unreadable.
std::optional<int64_t> SecondsFrom(std::optional<std::chrono::sys_seconds> from, string_view due) {
  auto to = ReadTime(due, false);
  if (!from || !to)
    return std::nullopt;
  return (*to - *from).count();
}

std::string TimeLeftFrom(std::optional<std::chrono::sys_seconds> from, string_view due) {
  std::optional<int64_t> seconds = SecondsFrom(from, due);
  if (!seconds)
    return "never";
  // Rounded up to whole minutes, so 61 seconds show as 2m and "in 0m" appears only once the time
  // is reached or past. 90000 seconds are 1500 minutes: "in 1d 1h 0m". Hours are shown as 0h when
  // there are days.
  int64_t minutes = *seconds <= 0 ? 0 : (*seconds + 59) / 60;
  int64_t d = minutes / 1440, h = minutes / 60 % 24, m = minutes % 60;
  std::string text = "in ";
  if (d > 0)
    text += std::to_string(d) + "d ";
  if (d > 0 || h > 0)
    text += std::to_string(h) + "h ";
  return text + std::to_string(m) + "m";
}

std::vector<string_view> Views(const std::vector<std::string>& replies) {
  return std::vector<string_view>(replies.begin(), replies.end());
}

}  // namespace

std::optional<int64_t> SecondsLeft(const std::string& now, const std::string& due) {
  return SecondsFrom(ReadTime(now, true), due);
}

std::string TimeLeft(const std::string& now, const std::string& due) {
  return TimeLeftFrom(ReadTime(now, true), due);
}

std::string ListTable(const std::vector<std::string>& replies) {
  return ListTable(Views(replies));
}

std::string ListJson(const std::vector<std::string>& replies) {
  return ListJson(Views(replies));
}

std::string ListTable(std::span<const string_view> replies) {
  string_view now;
  bool paused;
  std::vector<Row> rows = Rows(replies, now, paused);
  // Without an end record now stays empty, from holds nothing and the times left read "never".
  std::optional<std::chrono::sys_seconds> from = ReadTime(now, true);
  auto left = [&](string_view due) {
    return paused ? std::string("paused") : TimeLeftFrom(from, due);
  };
  auto dash = [](string_view s) { return s.empty() ? string_view("-") : s; };
  auto appendCommand = [](std::string& out, const Row& r) {
    AppendShown(out, r.f[6]);
    if (string_view args = Arguments(r.f[7]); !args.empty()) {
      out += ' ';
      AppendShown(out, args);
    }
    out += '\n';
  };
  std::string out;
  out.reserve(rows.size() * 120);
  out +=
      "NO   STATE    NEXT DUE          LEFT            LAST START           RC   TOOK     "
      "PROGRAM\n";
  // Entries and AT rows are printed in two passes, so they come out as separate blocks even if the
  // replies mix them.
  for (const Row& r : rows) {
    if (r.kind != 'Q')
      continue;
    const auto& f = r.f;
    // The widths go with the header line above: each title with its blanks is one longer than the
    // column's width. Changing one means changing the other.
    AppendColumn(out, f[1], 4);
    AppendColumn(out, StateName(ReadInt(f[2])), 8);
    AppendColumn(out, f[3].empty() ? "never" : f[3], 17);
    AppendColumn(out, left(f[3]), 15);
    AppendColumn(out, dash(f[4]), 20);
    AppendColumn(out, dash(f[5]), 4);
    AppendColumn(out, r.took.empty() ? "-" : DurationText(atoll(std::string(r.took).c_str())), 8);
    appendCommand(out, r);
  }
  bool header = false;
  for (const Row& r : rows) {
    if (r.kind != 'A')
      continue;
    // The heading waits for the first AT row, so a list without any has no empty section.
    if (!header)
      out += "AT entries:\nNO   STATE    RUN AT            LEFT            PROGRAM\n";
    header = true;
    const auto& f = r.f;
    AppendColumn(out, f[1], 4);
    AppendColumn(out, StateName(ReadInt(f[2])), 8);
    // The written date and time where they never meet the clock, so the user sees why.
    if (f[5].empty()) {
      std::string written(f[3]);
      (written += ' ') += f[4];
      AppendColumn(out, Shown(written), 17);
    } else {
      AppendColumn(out, f[5], 17);
    }
    AppendColumn(out, left(f[5]), 15);
    appendCommand(out, r);
  }
  // Last, so that a script that skips the header line reads the same rows.
  if (paused)
    out += kPausedLine;
  return out;
}

std::string ListJson(std::span<const string_view> replies) {
  string_view now;
  bool paused;
  std::vector<Row> rows = Rows(replies, now, paused);
  std::optional<std::chrono::sys_seconds> from = ReadTime(now, true);
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& f = rows[i].f;
    bool at = rows[i].kind == 'A';
    std::string due(at ? f[5] : f[3]);
    // While paused nothing starts, so there is no time left to count down.
    std::optional<int64_t> left = paused ? std::nullopt : SecondsFrom(from, due);
    JsonObject o;
    o.FormatVersion()
        .Text("kind", at ? "at" : "entry")
        .Number("number", ReadInt(f[1]))
        .Text("state", StateName(ReadInt(f[2])));
    if (at)
      o.Text("atDate", IsoDate(std::string(f[3]))).Text("atTime", IsoTime(std::string(f[4])));
    // A due time 30 seconds past gives "in 0m" as text but -30 as the number, which is not cut off
    // at 0.
    o.Text("nextDue", due)
        .Text("timeLeft", paused ? "paused" : TimeLeftFrom(from, due))
        .Number("secondsLeft", left ? *left : -1);
    // AT rows keep their written time and due time in f[4] and f[5], so reading a last start or
    // return code from them would be wrong.
    if (!at) {
      o.Text("lastStart", std::string(f[4]))
          .Number("lastRc", f[5].empty() ? -1 : ReadInt(f[5]))
          .Number("lastDurationSeconds",
                  rows[i].took.empty() ? -1 : atoll(std::string(rows[i].took).c_str()));
    }
    o.Text("program", std::string(f[6]))
        .Text("arguments", std::string(Arguments(f[7])))
        .Bool("paused", paused);
    out += (i ? ",\n " : "") + o.Close();
  }
  return out + "]\n";
}

const char* StateName(int state) {
  static const char* names[] = {"?",       "Ready", "Running",  "Failed",
                                "Skipped", "Ended", "MacroCHK", "Held"};
  // The range test guards the array and gives "?" for 0 too, which is what ReadInt makes of an
  // empty or non-numeric state.
  return state >= 1 && state <= 7 ? names[state] : "?";
}
