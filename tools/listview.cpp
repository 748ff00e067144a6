#include "tools/listview.h"

#include <chrono>
#include <cstdio>

#include "common/formatted.h"
#include "common/wire.h"
#include "platform/cp437.h"
#include "tools/atqueue.h"
#include "tools/history.h"
#include "tools/json.h"

namespace {

struct Row {
  char kind;  // 'Q' data-file entry, 'A' AT entry
  std::vector<std::string> f;
  std::string took;  // seconds its latest run took; empty: none yet
};

// Q number state due start rc program options; A number state date time due program options
constexpr size_t kEntryFields = 8;

// The records, and the server's time from the end record. Options stand last, so a separator
// byte inside them keeps the rest of the record together.
std::vector<Row> Rows(const std::vector<std::string>& replies, std::string& now, bool& paused) {
  std::vector<Row> rows;
  paused = false;
  for (const std::string& reply : replies) {
    std::vector<std::string> f = FieldsKeepingEmpty(reply);
    if (f.size() == 2 && f[1] == kEodReply) {
      now = f[0];
      continue;
    }
    if (f.size() == 2 && f[0] == "paused") {
      paused = f[1] == "1";
      continue;
    }
    if (f.size() == 3 && f[0] == "D" && !rows.empty() && rows.back().kind == 'Q' &&
        rows.back().f[1] == f[1] && !f[2].empty() &&
        f[2].find_first_not_of("0123456789") == std::string::npos) {
      rows.back().took = f[2];
      continue;
    }
    if (f.empty() || (f[0] != "Q" && f[0] != "A") || f.size() < kEntryFields)
      continue;
    while (f.size() > kEntryFields) {
      f[kEntryFields - 1] += kFieldMark + f.back();
      f.pop_back();
    }
    rows.push_back({f[0][0], f, ""});
  }
  return rows;
}

// Options are a single blank when there are none.
std::string Arguments(const std::string& options) {
  return options == " " ? "" : options;
}

std::string Shown(const std::string& bytes) {
  return Utf8OrCp437(bytes, true);
}

std::optional<std::chrono::sys_seconds> ReadTime(const std::string& text, bool withSeconds) {
  int y, mo, d, h, mi, s = 0, used = 0;
  int want = withSeconds ? 6 : 5;
  const char* format = withSeconds ? "%4d-%2d-%2d %2d:%2d:%2d%n" : "%4d-%2d-%2d %2d:%2d%n";
  int got = withSeconds ? sscanf(text.c_str(), format, &y, &mo, &d, &h, &mi, &s, &used)
                        : sscanf(text.c_str(), format, &y, &mo, &d, &h, &mi, &used);
  if (got != want || static_cast<size_t>(used) != text.size())
    return std::nullopt;
  using namespace std::chrono;
  year_month_day date{year{y}, month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  if (!date.ok())
    return std::nullopt;
  return sys_days{date} + hours{h} + minutes{mi} + seconds{s};
}

}  // namespace

std::optional<int64_t> SecondsLeft(const std::string& now, const std::string& due) {
  auto from = ReadTime(now, true), to = ReadTime(due, false);
  if (!from || !to)
    return std::nullopt;
  return (*to - *from).count();
}

std::string TimeLeft(const std::string& now, const std::string& due) {
  std::optional<int64_t> seconds = SecondsLeft(now, due);
  if (!seconds)
    return "never";
  int64_t minutes = *seconds <= 0 ? 0 : (*seconds + 59) / 60;
  int64_t d = minutes / 1440, h = minutes / 60 % 24, m = minutes % 60;
  char buf[64];
  if (d > 0) {
    snprintf(buf, sizeof buf, "in %lldd %lldh %lldm", static_cast<long long>(d),
             static_cast<long long>(h), static_cast<long long>(m));
  } else if (h > 0) {
    snprintf(buf, sizeof buf, "in %lldh %lldm", static_cast<long long>(h),
             static_cast<long long>(m));
  } else {
    snprintf(buf, sizeof buf, "in %lldm", static_cast<long long>(m));
  }
  return buf;
}

std::string ListTable(const std::vector<std::string>& replies) {
  std::string now;
  bool paused;
  std::vector<Row> rows = Rows(replies, now, paused);
  std::string out;
  auto left = [&](const std::string& due) {
    return paused ? std::string("paused") : TimeLeft(now, due);
  };
  auto dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
  auto command = [](const Row& r) {
    std::string args = Arguments(r.f[7]);
    return Shown(r.f[6]) + (args.empty() ? "" : " " + Shown(args));
  };
  out +=
      "NO   STATE    NEXT DUE          LEFT            LAST START           RC   TOOK     "
      "PROGRAM\n";
  for (const Row& r : rows) {
    if (r.kind != 'Q')
      continue;
    const auto& f = r.f;
    std::string took = r.took.empty() ? "-" : DurationText(atoll(r.took.c_str()));
    out += Formatted("%-4s %-8s %-17s %-15s %-20s %-4s %-8s ", f[1].c_str(),
                     StateName(atoi(f[2].c_str())), (f[3].empty() ? "never" : f[3].c_str()),
                     left(f[3]).c_str(), dash(f[4]).c_str(), dash(f[5]).c_str(), took.c_str()) +
           command(r) + "\n";
  }
  bool header = false;
  for (const Row& r : rows) {
    if (r.kind != 'A')
      continue;
    if (!header)
      out += "AT entries:\nNO   STATE    RUN AT            LEFT            PROGRAM\n";
    header = true;
    const auto& f = r.f;
    // The written date and time where they never meet the clock, so the user sees why.
    std::string when = f[5].empty() ? Shown(f[3] + " " + f[4]) : f[5];
    out += Formatted("%-4s %-8s %-17s %-15s ", f[1].c_str(), StateName(atoi(f[2].c_str())),
                     when.c_str(), left(f[5]).c_str()) +
           command(r) + "\n";
  }
  // Last, so that a script that skips the header line reads the same rows.
  if (paused)
    out += kPausedLine;
  return out;
}

std::string ListJson(const std::vector<std::string>& replies) {
  std::string now;
  bool paused;
  std::vector<Row> rows = Rows(replies, now, paused);
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& f = rows[i].f;
    bool at = rows[i].kind == 'A';
    const std::string& due = at ? f[5] : f[3];
    // While paused nothing starts, so there is no time left to count down.
    std::optional<int64_t> left = paused ? std::nullopt : SecondsLeft(now, due);
    JsonObject o;
    o.FormatVersion()
        .Text("kind", at ? "at" : "entry")
        .Number("number", atoi(f[1].c_str()))
        .Text("state", StateName(atoi(f[2].c_str())));
    if (at)
      o.Text("atDate", IsoDate(f[3])).Text("atTime", IsoTime(f[4]));
    o.Text("nextDue", due)
        .Text("timeLeft", paused ? "paused" : TimeLeft(now, due))
        .Number("secondsLeft", left ? *left : -1);
    if (!at) {
      o.Text("lastStart", f[4])
          .Number("lastRc", f[5].empty() ? -1 : atoi(f[5].c_str()))
          .Number("lastDurationSeconds", rows[i].took.empty() ? -1 : atoll(rows[i].took.c_str()));
    }
    o.Text("program", f[6]).Text("arguments", Arguments(f[7])).Bool("paused", paused);
    out += (i ? ",\n " : "") + o.Close();
  }
  return out + "]\n";
}

const char* StateName(int state) {
  static const char* names[] = {"?",       "Ready", "Running",  "Failed",
                                "Skipped", "Ended", "MacroCHK", "Held"};
  return state >= 1 && state <= 7 ? names[state] : "?";
}
