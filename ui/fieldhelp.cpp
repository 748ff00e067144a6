/*
 * Builds the F1 help page for one field of the entry form. HelpOf picks the title and lines by
 * field number. FieldHelpTitle and FieldHelpLines each ask it afresh, and ShowFieldHelp passes
 * both results to ShowHelpScreen, which shows the page until a key is pressed. The texts shared by
 * several fields are constant vectors that are copied into each page, so no call changes what a
 * later one shows.
 */
#include "ui/fieldhelp.h"

#include "ui/helpscreen.h"

namespace {

// One field's page before the form's keys are added. The title points at a string literal, so it
// stays valid after the struct is gone; the lines are owned.
struct FieldHelp {
  const char* title;
  std::vector<std::string> lines;
};

// The grammar of the five time fields, after each field's own range.
const std::vector<std::string> kTimeGrammar = {
    "",
    " SCHEDULE GRAMMAR",
    "  field = \"*\" | item {\",\" item}        \"*\" matches every value",
    "  item  = [\"!\"] (\"*\" | value [\"-\" value]) [\"/\" step]",
    "  value = a number, or jan-dec and sun-sat in the Months and DOW fields",
    "  A range written backwards adds nothing; \"!5\" matches as 5 does.",
    "  An entry starts in a minute that all five fields accept.",
    "",
    "  Examples:  0,30   every half hour        8-17   eight to five",
    "             1-5    Monday to Friday       */15   every quarter hour",
    "             @daily in Minutes: the five fields of 0 0 * * * (also @hourly,",
    "             @weekly, @monthly, @yearly; @reboot once when Tavrix starts)",
    "",
    " Left empty, the field becomes \"*\".",
};

// Puts the two lines that differ between the time fields ahead of the shared grammar. For Minutes
// the page starts with " Values: 0 to 59" and " Minutes of the hour.", then the grammar's empty
// first line as a gap. That makes 16 lines, 19 with the form's keys, of the 23 a help screen can
// show.
std::vector<std::string> TimeField(const char* range, const char* example) {
  std::vector<std::string> lines = {std::string(" Values: ") + range, std::string(" ") + example};
  lines.insert(lines.end(), kTimeGrammar.begin(), kTimeGrammar.end());
  return lines;
}

// Shown for Options only, but fields 10 to 15 describe switches from this list again, so a change
// to one of those belongs in both places.
const std::vector<std::string> kSwitches = {
    " The program's arguments, as one text. The entry's switches are set in the",
    " other fields of the form; on a schedule line they stand before the program:",
    "",
    " SWITCHES",
    "  /PM /OS2 /VDM      the session type, not the one the program's file gives",
    "  /FULL /WIND        full screen or window; /FULL- /WIND- minimised",
    "  /FG /BG            foreground or background",
    "  /NJ                not jumpable: the session cannot be gone to",
    "  /NU                notify the end;  /NU:n  also log when the code is not n",
    "  /M:command         macro check: the program runs only when it answers 1",
    "  /POS:x,y /SIZE:x,y the window's place and size",
};

// The case numbers are the form's tab order counted from 1, so moving a field in the form means
// renumbering here. The page is returned by value, and the caller may add to its lines freely.
FieldHelp HelpOf(int field) {
  switch (field) {
    case 1:
      return {"Comment",
              {" Any text, kept in the data file on a \"#$\" line above the entry.",
               " Left empty, the entry has no comment."}};
    case 2:
      return {"Program",
              {" The program to start: a name found in its directory or along PATH,",
               " or a path (\\ or / between directories). A name without an extension,",
               " or a .CMD file, runs through the command processor (COMSPEC, else",
               " /bin/sh). Required; no wildcards (* or ?)."}};
    case 3:
      return {"Options", kSwitches};
    case 4:
      return {"Path",
              {" The program's directory, where it is found and started, such as",
               " C:\\JOBS\\ (a closing \\ is added when missing). Left empty, the",
               " program is looked up in Tavrix's directory, then along PATH."}};
    case 5:
      return {"Minutes", TimeField("0 to 59", "Minutes of the hour.")};
    case 6:
      return {"Hours", TimeField("0 to 23", "Hours of the day.")};
    case 7:
      return {"Days", TimeField("1 to 31", "Days of the month.")};
    case 8:
      return {"Months", TimeField("1 to 12", "Months of the year.")};
    case 9:
      return {"DOW", TimeField("0 to 7, 0 and 7 = Sunday", "Days of the week.")};
    case 10:
      return {"Session Type",
              {" A  AUTO  the type the program's file gives (the default)", " P  PM    /PM",
               " O  OS2   /OS2", " V  VDM   /VDM"}};
    case 11:
      return {"Notify User",
              {" N or empty  no notice when the program ends",
               " Y           a notice with its return code  (/NU)",
               " a number n  a notice, and a log line when the code is not n  (/NU:n)"}};
    case 12:
      return {"FULL/WIND",
              {" F  FULL  full screen (the default)", " W  WIND  in a window  (/WIND)"}};
    case 13:
      return {"Jumpable",
              {" J  Jumpable     its session can be gone to (the default)",
               " N  NotJumpable  it cannot  (/NJ)"}};
    case 14:
      return {
          "Fg/Bg",
          {" B  BG  started in the background (the default)", " F  FG  in the foreground  (/FG)"}};
    case 15:
      return {"Macro",
              {" A macro check: a command run first, through the command processor.",
               " The program starts only when it ends with return code 1.",
               " Written as /M:command; NONE when empty."}};
    // A number outside 1 to 15 still gives a usable page: this title, and from FieldHelpLines just
    // the form's keys.
    default:
      return {"Entry form", {}};
  }
}

// Ends the page of every field. The empty first line sets it off from the field's own text. As the
// last three lines they are the first to be lost when a page outgrows the screen, so a field's own
// text must stay within 20 lines.
const std::vector<std::string> kFormKeys = {
    "",
    " KEYS",
    "  Tab, Enter, Down: next field   Up: previous   Alt-S, F10: save   Alt-A: abort",
};

}  // namespace

std::string FieldHelpTitle(int field) {
  return std::string("Help: ") + HelpOf(field).title;
}

std::vector<std::string> FieldHelpLines(int field) {
  std::vector<std::string> lines = HelpOf(field).lines;
  lines.insert(lines.end(), kFormKeys.begin(), kFormKeys.end());
  return lines;
}

void ShowFieldHelp(int field) {
  ShowHelpScreen(FieldHelpTitle(field), FieldHelpLines(field));
}
