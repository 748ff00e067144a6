// tvxctl: talks to a running Tavrix through its command pipe.
//
//   tvxctl ver | pause | resume | term
//   tvxctl at WHEN [switches] program [arguments]   WHEN: DATE TIME, HH:MM, now [+ N unit]
//   tvxctl at --line TEXT | at --remove ID
//   tvxctl info [q|a|t] [--json]
//   tvxctl set skip|release|start|stop NUMBER|all|TEXT
//   tvxctl list [--json]                          next due, last start and rc of every entry
//   tvxctl list --at [--json]                     the AT entries with their ids
//   tvxctl log [-C DIR] [-n LINES] [-f]           Tavrix.LOG as UTF-8; reads the file, no pipe
//   tvxctl output NUMBER [--run K] [-n LINES] [--follow] | screen NUMBER [--color] | attach NUMBER
//   tvxctl history [NUMBER] [-n RUNS] [--json]    the latest runs, newest first
//   tvxctl check [FILE] | edit [FILE]             a data file checked line by line; no pipe
//   tvxctl next NUMBER [-n COUNT] [-C DIR]        an entry's next due minutes; no pipe
//   tvxctl import-crontab [--system] [-o DATAFILE] [--scripts DIR] [FILE|-]...
//                                                 Tavrix.DAT lines for crontabs; no pipe
//
// Exit codes: 0 accepted or done, 1 malformed (log: no log file), 2 date and time passed,
// 3 no Tavrix answering, 4 no such entry, 5 no running session, 6 no such kept run, 7 the AT
// queue is full, 8 no answer to a request that was sent: it may still be carried out, 9 a host
// could not be reached.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "atpipe/atfile.h"
#include "atpipe/atid.h"
#include "atpipe/protocol.h"
#include "common/text.h"
#include "common/version.h"
#include "common/wire.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/npipe.h"
#include "tools/atline.h"
#include "tools/atqueue.h"
#include "tools/datcheck.h"
#include "tools/editdata.h"
#include "tools/exportentries.h"
#include "tools/history.h"
#include "tools/hostoptions.h"
#include "tools/importcrontab.h"
#include "tools/json.h"
#include "tools/keptgrep.h"
#include "tools/listview.h"
#include "tools/logview.h"
#include "tools/nextdue.h"
#include "tools/pipeclient.h"
#include "tools/sessioncommands.h"

namespace {

// Set by TakeOption while main sorts the words, so both flags are settled before a command runs.
// With raw, replies go out as they came and the commands skip their own wording.
bool raw = false;
bool json = false;

[[noreturn]] void Usage(int code) {
  FILE* out = code == 0 ? stdout : stderr;
  fputs(
      "usage: tvxctl [--raw] [--host [USER@]HOST]... [--hosts FILE] COMMAND\n"
      "       tvxctl --help | --version\n"
      "  --host [USER@]HOST                the command on that host's Tavrix, through ssh\n"
      "                                    (TAVRIX_HOST; TAVRIX_SSH: the ssh command, default\n"
      "                                    ssh); more than one, or --hosts FILE (a host a\n"
      "                                    line): list, info, history or grep on each, one\n"
      "                                    table with a HOST column\n"
      "  ver                               the version of the running Tavrix\n"
      "  at WHEN [switches] program [arguments]\n"
      "                                    run once; WHEN is DATE TIME (DATE YYYY-MM-DD or\n"
      "                                    MM/DD/YYY, TIME HH:MM), HH:MM (today, or tomorrow\n"
      "                                    when passed), now, or now + N minutes|hours|days\n"
      "  at --line TEXT                    send an AT line as it is\n"
      "  at --remove ID                    remove an AT entry that has not started\n"
      "  info [q|a|t] [--json]             entries and totals (q queue, a AT, t AT with times)\n"
      "  set skip|release|start|stop NUMBER|all|TEXT\n"
      "                                    act on data-file entries by number, all, or name\n"
      "  list [--json]                     every entry's next due time, time left, last start and\n"
      "                                    return code, then the AT entries with their times\n"
      "  list --at [--json]                the AT entries: id, date, time, state, program\n"
      "  log [-C DIR] [-n LINES] [-f]      Tavrix.LOG of DIR (default: here) as UTF-8 text; the\n"
      "                                    last LINES lines; -f follows lines as they come\n"
      "  pause | resume                    hold or resume the scheduler\n"
      "  output NUMBER [--run K] [-n LINES] [--follow]\n"
      "                                    the latest (K-th latest) kept run of an entry (its\n"
      "                                    last LINES lines), or with --follow the running\n"
      "                                    session's transcript, line by line, to its end\n"
      "  screen NUMBER [--color]           the running session's 25 rows (with colours)\n"
      "  attach NUMBER                     the running session here, keys to it; Ctrl-]\n"
      "                                    detaches, Ctrl-] twice sends Ctrl-] to the program\n"
      "  history [NUMBER] [-n RUNS] [--json]\n"
      "                                    the latest RUNS (20) runs of an entry, or of all,\n"
      "                                    newest first: start, duration, return code, end\n"
      "  grep [-i] [-l] [-c] [--since DATE] PATTERN [NUMBER...] [--json]\n"
      "                                    the lines of kept runs (of these entries) that match\n"
      "                                    a POSIX extended regular expression, newest run\n"
      "                                    first: entry, program, start, line number; -l runs\n"
      "                                    only, -c counts; exit 0 found, 1 none, 2 error\n"
      "  export --systemd DIR [-C FOLDER]  a .service and a .timer for every entry of\n"
      "                                    FOLDER's Tavrix.DAT (default: here) in DIR\n"
      "  export --kubernetes [--image IMAGE] [--namespace NS] [-C FOLDER]\n"
      "                                    a batch/v1 CronJob for every entry, as YAML; what\n"
      "                                    cannot be carried is named on stderr\n"
      "  import-crontab [--system] [-o DATAFILE] [--scripts DIR] [FILE|-]...\n"
      "                                    the Tavrix.DAT lines for crontabs (default: standard\n"
      "                                    input), scripts for commands a line cannot hold;\n"
      "                                    every line written or refused is told on stderr\n"
      "  check [FILE]                      the notes Tavrix gives each line of FILE (Tavrix.DAT);\n"
      "                                    exit 1 when a line is refused\n"
      "  edit [FILE]                       edit Tavrix.DAT in $VISUAL or $EDITOR; checked when\n"
      "                                    the editor ends, put in place in one rename\n"
      "  next NUMBER [-n COUNT] [-C DIR]   the entry's next COUNT (10) due minutes\n"
      "  term                              stop Tavrix\n"
      "exit codes: 0 done, 1 malformed or no log file, 2 date and time passed,\n"
      "            3 no Tavrix answering, 4 no such entry (or AT entry started already),\n"
      "            5 no running session, 6 no such kept run, 7 the AT queue is full,\n"
      "            8 sent but not answered: it may still be carried out, 9 a host could not\n"
      "            be reached (several hosts: one of them failed)\n",
      out);
  exit(code);
}

[[noreturn]] void Version() {
  printf("tvxctl %s\n", kTavrixVersion);
  exit(kOk);
}

// A reply, printed as it came with --raw.
std::string ReceiveShown(Connection& c) {
  std::string reply = Receive(c);
  if (raw) {
    // Written by length and not with %s, so a zero byte inside a reply does not cut it short.
    fwrite(reply.data(), 1, reply.size(), stdout);
    fputc('\n', stdout);
  }
  return reply;
}

bool EndsWith(const std::string& s, const std::string& end) {
  // The length test must come first: with a shorter s the subtraction would wrap round to a huge
  // position and compare would throw.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

const char* TypeName(int type) {
  return type == 1 ? "PM" : type == 2 ? "OS2" : type == 3 ? "VDM" : "?";
}

// Fields by position: 0 number, 1 type override, 2 session type, 3 screen mode, 4 minimized, 5
// program not found, 6 program, 7 arguments, 8 state; 9 date and 10 time when the reply carries
// them. PrintRecords reads 0 to 8 without a check, so a record with fewer than 9 fields must not
// get into its lists.
struct Record {
  std::vector<std::string> f;  // the fields of a status record
};

// Whether Tavrix is paused, for info, whose reply cannot tell; asked on a connection of its own
// after the request it goes with.
bool Paused() {
  Connection c;
  Send(c, kStateRequest);
  std::vector<std::string> f = FieldsKeepingEmpty(Receive(c));
  return f.size() >= 2 && f[0] == "paused" && f[1] == "1";
}

// Serves both Info and Set. As JSON, queue and at are there even when empty, while totals and
// paused appear only when given. As a table, an empty queue leaves out its heading, but the AT
// heading hangs on atSection, so an AT section without entries still shows. Set passes no totals
// and no paused, so its output has neither.
void PrintRecords(const std::vector<Record>& queue,
                  const std::vector<Record>& at,
                  bool atSection,
                  const std::vector<std::string>& totals,
                  std::optional<bool> paused = std::nullopt) {
  if (json) {
    auto list = [](const std::vector<Record>& rs) {
      std::string out = "[";
      for (size_t i = 0; i < rs.size(); ++i) {
        const auto& f = rs[i].f;
        JsonObject o;
        o.FormatVersion()
            .Number("number", atoi(f[0].c_str()))
            .Number("typeOverride", atoi(f[1].c_str()))
            .Text("sessionType", TypeName(atoi(f[2].c_str())))
            .Text("screenMode", f[3] == "2" ? "WIND" : "FULL")
            .Number("minimized", atoi(f[4].c_str()))
            .Number("notFound", atoi(f[5].c_str()))
            .Text("program", f[6])
            .Text("arguments", f[7] == " " ? "" : f[7]);
        if (f.size() >= 11)
          o.Text("atDate", IsoDate(f[9])).Text("atTime", IsoTime(f[10]));
        o.Text("state", StateName(atoi(f[8].c_str())));
        out += (i ? "," : "") + o.Close();
      }
      return out + "]";
    };
    JsonObject all;
    all.FormatVersion().Raw("queue", list(queue)).Raw("at", list(at));
    // The totals alternate: entries then running for PM, OS2 and VDM, then the AT count and the
    // queue count. names must keep that order, and the table's closing line picks 0, 2, 4 for
    // entries and 1, 3, 5 for running.
    if (totals.size() >= 8) {
      const char* names[] = {"pmEntries",  "pmRunning",  "os2Entries", "os2Running",
                             "vdmEntries", "vdmRunning", "atCount",    "queueCount"};
      JsonObject counts;
      for (size_t i = 0; i < std::size(names); ++i)
        counts.Raw(names[i], std::to_string(atol(totals[i].c_str())));
      all.Raw("totals", counts.Close());
    }
    if (paused)
      all.Bool("paused", *paused);
    printf("%s\n", all.Close().c_str());
    return;
  }
  auto table = [](const std::vector<Record>& rs) {
    // Texts as characters, and no byte of them that could move the terminal.
    auto shown = [](const std::string& bytes) { return Utf8OrCp437(bytes, true); };
    for (const auto& r : rs) {
      const auto& f = r.f;
      // The two stars are different marks: the one before the type means that field 1, the type
      // override, is 1; the one before the program means that field 5, not found, is 1. Without
      // them a blank keeps the columns in line.
      printf("%-4s %s%-3s %-4s %-3s %s%-20s %-8s %s", f[0].c_str(), f[1] == "1" ? "*" : " ",
             TypeName(atoi(f[2].c_str())), f[3] == "2" ? "WIND" : "FULL",
             f[4] == "1" ? "MIN" : "MAX", f[5] == "1" ? "*" : " ", shown(f[6]).c_str(),
             StateName(atoi(f[8].c_str())), shown(f[7]).c_str());
      if (f.size() >= 11)
        printf("  at %s %s", shown(IsoDate(f[9])).c_str(), shown(f[10]).c_str());
      printf("\n");
    }
  };
  if (!queue.empty()) {
    printf("QUEUE SESSION       PROGRAM               STATE    OPTIONS\n");
    table(queue);
  }
  if (atSection) {
    printf("AT entries:\n");
    table(at);
  }
  if (totals.size() >= 8)
    printf("entries PM %s, OS2 %s, VDM %s; running PM %s, OS2 %s, VDM %s; AT %s, queue %s\n",
           totals[0].c_str(), totals[2].c_str(), totals[4].c_str(), totals[1].c_str(),
           totals[3].c_str(), totals[5].c_str(), totals[6].c_str(), totals[7].c_str());
  if (paused && *paused)
    fputs(kPausedLine, stdout);
}

// The AT entries with their run dates and times, for the JSON form.
std::vector<Record> AtRecordsWithTimes() {
  Connection c;
  // T asks for the form with dates and times. The loop receives inside its condition, so the
  // closing reply ends it and is not taken for a record; replies under 11 fields are passed over.
  Send(c, kInfoWord + "T");
  std::vector<Record> at;
  for (std::string reply; !EndsWith(reply = Receive(c), kEodReply);) {
    Record r{FieldsKeepingEmpty(reply)};
    if (r.f.size() >= 11)
      at.push_back(r);
  }
  return at;
}

// Reads replies until one ends in kEodReply, sorting the records into queue or at by the section
// marks between them. With raw, ReceiveShown has printed each reply by then and nothing is left to
// do.
int Info(const std::string& selector) {
  Connection c;
  Send(c, kInfoWord + selector);
  std::vector<Record> queue, at;
  bool inAt = false, atSection = false;
  for (;;) {
    std::string reply = ReceiveShown(c);
    if (EndsWith(reply, kEodReply)) {
      if (raw)
        return kOk;
      // AtRecordsWithTimes and Paused each open a connection of their own, so this one is closed
      // first and the program does not hold two at once.
      c.Close();
      // Looks at the first record alone. The second request replaces the whole list and is not
      // merged into it, since AT entries may have come or gone between the two.
      if (json && !at.empty() && at[0].f.size() < 11)
        at = AtRecordsWithTimes();  // the JSON form has every AT entry's date and time
      // The last reply carries the totals in front of the end mark; cutting the mark's length off
      // its end leaves just their fields.
      PrintRecords(queue, at, atSection,
                   FieldsKeepingEmpty(reply.substr(0, reply.size() - kEodReply.size())), Paused());
      return kOk;
    }
    if (reply == kAtSectionReply) {
      // From here on records belong to the AT list. kNoAtReply below sets only atSection, so the
      // heading is shown with nothing under it.
      inAt = atSection = true;
      continue;
    }
    if (reply == kNoAtReply) {
      atSection = true;
      continue;
    }
    Record r{FieldsKeepingEmpty(reply)};
    if (r.f.size() < 9)
      continue;
    (inAt ? at : queue).push_back(r);
  }
}

int List() {
  Connection c;
  Send(c, kListRequest);
  if (raw) {
    while (!EndsWith(ReceiveShown(c), kEodReply)) {
    }
    return kOk;
  }
  // The views in replies own no bytes, so store is declared out here to outlive them until the
  // text is built.
  std::string store;
  std::vector<std::string_view> replies = ReceiveUntil(c, kEodReply, store);
  std::string shown = json ? ListJson(replies) : ListTable(replies);
  fwrite(shown.data(), 1, shown.size(), stdout);
  return kOk;
}

// list --at: the AT entries with their ids, as atq lists its jobs.
int ListAt() {
  std::vector<std::string> replies = AtQueueReplies();
  if (raw)
    for (const std::string& reply : replies)
      printf("%s\n", reply.c_str());
  if (!raw)
    fputs((json ? AtQueueJson(replies) : AtQueueTable(replies)).c_str(), stdout);
  return kOk;
}

// log [-C DIR] [-n LINES] [-f]
int Log(const std::vector<std::string>& args) {
  std::string folder;
  std::optional<size_t> lines;
  bool follow = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-f") {
      follow = true;
    } else if ((a == "-n" || a == "-C") && i + 1 < args.size()) {
      const std::string& value = args[++i];
      if (a == "-C") {
        folder = value;
      } else if (!value.empty() && value.size() < 10 &&
                 value.find_first_not_of("0123456789") == std::string::npos) {
        // At most nine digits get here, so the value is 999999999 at the highest and stoul cannot
        // overflow. lines stays unset without -n, which keeps "not given" apart from "-n 0".
        lines = std::stoul(value);
      } else {
        Fail(kMalformed, "-n takes a number of lines");
      }
    } else {
      // Also reached by -n or -C as the last word, since the test above needs a value after it:
      // "log -n" is refused with a message that names '-n'.
      Fail(kMalformed, ("log takes -C DIR, -n LINES and -f, not '" + a + "'").c_str());
    }
  }
  return ShowLog(folder, lines, follow);
}

// Whether the target selects any data-file entry, by the rules of the SET request: the number,
// all, or a text that is part of the program name in any case.
bool Selects(const std::string& target) {
  // Set asks this after a request that changed nothing, to tell a target that matches no entry
  // from one whose entries were left as they were.
  Connection c;
  Send(c, kInfoWord + "Q");
  bool number = target.find_first_not_of("0123456789") == std::string::npos;
  bool found = false;
  for (std::string reply; !EndsWith(reply = Receive(c), kEodReply);) {
    std::vector<std::string> f = FieldsKeepingEmpty(reply);
    if (f.size() < 9)
      continue;
    // Numbers are compared by value, so "007" finds entry 7. "all" matches whichever record comes,
    // so false then means the data file has no entries. A text longer than kSetTargetCapacity
    // matches nothing.
    if (number
            ? atol(f[0].c_str()) == atol(target.c_str())
            : target == "all" || (target.size() <= kSetTargetCapacity &&
                                  UpperAscii(f[6]).find(UpperAscii(target)) != std::string::npos))
      found = true;
  }
  return found;
}

int Set(const std::string& action, const std::string& target) {
  // The position is sent as the SetAction value, so this order must match that enum: "skip"
  // becomes 1.
  static const char* actions[] = {"release", "skip", "start", "stop"};
  int number = -1;
  for (int i = 0; i < 4; ++i)
    if (action == actions[i])
      number = i;
  if (number < 0)
    Fail(kMalformed, ("unknown action '" + action + "'").c_str());
  std::string t;
  if (target == "all") {
    t = kAllTarget;
  } else if (!target.empty() && target.find_first_not_of("0123456789") == std::string::npos) {
    t = NumberTarget(target);
  } else {
    t = target;
  }
  if (t.empty())
    Fail(kMalformed, "a target is needed: NUMBER, all or TEXT");
  Connection c;
  Send(c, SetRequest(static_cast<SetAction>(number), t));
  std::vector<Record> changed;
  for (;;) {
    std::string reply = ReceiveShown(c);
    // Here the closing reply is the mark alone, with no totals before it, so the whole reply is
    // compared and not just its end.
    if (reply == kEodReply)
      break;
    Record r{FieldsKeepingEmpty(reply)};
    if (r.f.size() >= 9)
      changed.push_back(r);
  }
  if (raw)
    return kOk;
  if (changed.empty()) {
    c.Close();
    if (!Selects(target))
      Fail(kNoEntry, target == "all"
                         ? "there are no data-file entries"
                         : "no data-file entry is " + target + " (tvxctl info q lists them)");
    printf("no entry changed\n");
  }
  PrintRecords(changed, {}, false, {});
  return kOk;
}

// As the AT file keeps it, and so the id it has.
std::string StoredAt(const std::string& line) {
  std::string stored = line;
  TrimTrailingBlanks(stored);
  return stored;
}

// Sends one complete AT line, whether typed with --line or put together by main, and turns the
// answer into text and exit code. A line whose earlier sending went unanswered is first looked up
// in the queue, because sending it again could start the program twice.
int At(const std::string& line) {
  if (line.size() > kAtLineCapacity)
    Fail(kMalformed, "the AT line would be " + std::to_string(line.size()) +
                         " characters, more than the " + std::to_string(kAtLineCapacity) +
                         " Tavrix takes");
  // A retry of a request that went unanswered: queued only when the first was not.
  if (std::optional<std::string> earlier = EarlierUnansweredAt(line)) {
    // The id comes from the earlier request's own text, since that is what would be in the queue.
    std::string id = AtEntryId(StoredAt(*earlier));
    bool queued = AtQueueHolds(AtQueueReplies(), id);
    // Forgotten in both cases: when queued, the matter is settled; when not, the line is sent
    // again below and is noted anew if that too gets no answer.
    ForgetUnansweredAt(*earlier);
    if (queued) {
      if (!raw)
        printf("already queued as AT entry %s by the earlier request that went unanswered\n",
               id.c_str());
      return kOk;
    }
  }
  Connection c;
  c.check = "tvxctl list --at";
  // Set before Send, so that a request left without an answer is noted with the text that was
  // sent, for the next call to find.
  c.unanswered = [](const Connection& sent) { NoteUnansweredAt(sent.request); };
  Send(c, line);
  std::string reply = ReceiveShown(c);
  // An answer is the mark and one character: the mark and '2' give 2. Another length or first
  // character gives -1.
  int result = reply.size() == 2 && reply[0] == kKeywordMark ? reply[1] - '0' : -1;
  // Answers 0 to 2 serve as exit codes as they stand; 3 has to be mapped, and anything else counts
  // as no Tavrix.
  if (raw)
    return result >= 0 && result <= 2 ? result : result == 3 ? kAtQueueFull : kNoTavrix;
  // The failing cases have neither break nor return, so they count on Fail ending the program.
  switch (result) {
    case 0:
      printf("accepted as AT entry %s\n", AtEntryId(StoredAt(line)).c_str());
      return kOk;
    case 1:
      Fail(kMalformed,
           "the AT line was refused: malformed, or Tavrix could not save it (see its log)");
    case 2:
      Fail(kPassed, "the date and time have passed");
    case 3:
      Fail(kAtQueueFull, "the AT queue is full (65535 entries): nothing was queued");
    default:
      Fail(kNoTavrix, "unexpected answer");
  }
}

int RemoveAt(std::string id) {
  // An id typed in capitals goes out in small letters. The inner cast matters: tolower takes no
  // negative value but EOF, and a byte above 0x7F is negative where char is signed.
  for (char& ch : id)
    ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  Connection c;
  Send(c, AtRemoveRequest(id));
  std::string reply = ReceiveShown(c);
  // The answers are checked with raw as well, so the exit code tells the outcome; an unknown id
  // and an entry already started both end with kNoEntry.
  if (reply == kNoEntryReply)
    Fail(kNoEntry, "no AT entry has the id " + id + " (tvxctl list --at lists them)");
  if (reply == kStartedReply)
    Fail(kNoEntry, "AT entry " + id + " has started already and can no longer be removed");
  if (reply != kOkReply)
    Fail(kNoTavrix, "unexpected answer");
  if (!raw)
    printf("removed AT entry %s\n", id.c_str());
  return kOk;
}

int NoReply(const std::string& request) {
  Connection c;
  // Nothing is read back, so kOk says that the request was sent, not that Tavrix has acted on it.
  Send(c, request);
  return kOk;
}

// True when word is one of tvxctl's own options, which it then takes.
bool TakeOption(const std::string& word) {
  // Called for words before and after the command. A word it takes must not reach the command, so
  // main drops it on true. --help and --version end the program here.
  if (word == "--raw")
    raw = true;
  else if (word == "--json")
    json = true;
  else if (word == "--help" || word == "-h")
    Usage(0);
  else if (word == "--version")
    Version();
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // RunElsewhere sees the words first, with the options still among them; when it returns a code,
  // that ends the program and nothing runs here.
  if (std::optional<int> code = RunElsewhere(args))
    return *code;
  size_t first = 0;
  while (first < args.size() && TakeOption(args[first]))
    ++first;
  std::vector<std::string> rest;
  for (size_t i = first; i < args.size(); ++i) {
    // The words of an AT line belong to the program it starts, options or not.
    bool lineWord = i > first && args[first] == "at";
    // With "at now prog --json" the last word stays, as the program's own, and TakeOption is not
    // even called; in "list --json" it is taken; in "--raw at now prog" the first loop has taken
    // --raw already.
    if (lineWord || !TakeOption(args[i]))
      rest.push_back(args[i]);
  }
  if (rest.empty())
    Usage(kMalformed);
  const std::string& cmd = rest[0];
  if (cmd == "ver" && rest.size() == 1) {
    Connection c;
    Send(c, kVersionRequest);
    std::string reply = ReceiveShown(c);
    if (!raw)
      printf("%s\n", reply.c_str());
    return kOk;
  }
  if (cmd == "pause" && rest.size() == 1)
    return NoReply(kPauseRequest);
  if (cmd == "resume" && rest.size() == 1)
    return NoReply(kResumeRequest);
  if (cmd == "term" && rest.size() == 1)
    return NoReply(kTermRequest);
  if (cmd == "info" && rest.size() <= 2) {
    std::string sel = rest.size() == 2 ? rest[1] : "";
    if (sel.size() > 1 || (!sel.empty() && std::string("qatQAT").find(sel) == std::string::npos))
      Fail(kMalformed, "info takes q, a or t");
    if (!sel.empty())
      sel[0] = static_cast<char>(toupper(static_cast<unsigned char>(sel[0])));
    return Info(sel);
  }
  if (cmd == "set" && rest.size() == 3)
    return Set(rest[1], rest[2]);
  // A negative result means the word is not one of its commands, and the tests go on.
  if (int code = SessionCommand(rest); code >= 0)
    return code;
  if (cmd == "list" && rest.size() == 1)
    return List();
  if (cmd == "list" && rest.size() == 2 && rest[1] == "--at")
    return ListAt();
  if (cmd == "log")
    return Log(rest);
  if (cmd == "history")
    return HistoryCommand(rest, json);
  if (cmd == "grep")
    return GrepCommand(rest, json);
  if (cmd == "export")
    return ExportCommand(rest);
  if (cmd == "import-crontab")
    return ImportCrontabCommand(rest);
  if (cmd == "check")
    return CheckCommand(rest);
  if (cmd == "edit")
    return EditCommand(rest);
  if (cmd == "next")
    return NextCommand(rest);
  // --line and --remove are tried before the general form below, which would read them as the
  // WHEN. Three words means that TEXT has to arrive as one, quoted in the shell.
  if (cmd == "at" && rest.size() == 3 && rest[1] == "--line")
    return At(rest[2]);
  if (cmd == "at" && rest.size() == 3 && rest[1] == "--remove" && !rest[2].empty())
    return RemoveAt(rest[2]);
  if (cmd == "at" && rest.size() >= 3) {
    // Read once, so WHEN and the entry stamp are worked out from the same minute.
    DateTime now = DosGetDateTime();
    std::vector<std::string> words(rest.begin() + 1, rest.end());
    AtWhen when = ReadAtWhen(words, now);
    if (!when.problem.empty())
      Fail(kMalformed, when.problem);
    char entered[32];
    // The year is counted from 1900 and may take three digits: 7:05 on 9 March 2025 gives
    // "03/09/125 07:05".
    snprintf(entered, sizeof entered, "%02d/%02d/%02d %02d:%02d", now.month, now.day,
             now.year - 1900, now.hours, now.minutes);
    std::span<const std::string> tailWords = std::span(words).subspan(when.words);
    AtTail tail = AtLineTail(std::vector<std::string>(tailWords.begin(), tailWords.end()));
    if (!tail.problem.empty())
      Fail(kMalformed, tail.problem);
    // The finished line goes the same way as --line, so At checks its length with the date, stamp
    // and tail included.
    return At("@ " + when.date + " " + when.time + " " + entered + " " + tail.text);
  }
  fprintf(stderr, "tvxctl: unknown command or wrong arguments: %s\n", cmd.c_str());
  Usage(kMalformed);
}
