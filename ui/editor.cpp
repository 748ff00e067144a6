/*
 * Puts up the form for viewing, creating or modifying one schedule entry and carries the result
 * into the data file and the entry list. EditEntry drives it: Fill turns an entry into the form's
 * texts, EditText and ChoiceKey change one field at a time and hand back an exit code that picks
 * the next, and BuildScheduleLine joins the texts into a line that Process_Line parses into a new
 * entry. The data file is rewritten before the list is touched, so a failed write leaves the
 * list's links as they were. Close gives back the screen taken at the start.
 */
#include "ui/editor.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/colorscheme.h"
#include "common/console.h"
#include "common/text.h"
#include "log/fatalexit.h"
#include "log/log.h"
#include "log/pendingfile.h"
#include "platform/critsec.h"
#include "platform/paths.h"
#include "queue/datfile.h"
#include "queue/parser.h"
#include "queue/queue.h"
#include "queue/runstate.h"
#include "queue/schedulerstate.h"
#include "ui/fieldeditor.h"
#include "ui/fieldhelp.h"
#include "ui/mainscreen.h"

namespace {

// The numbers index kSpecs and FormTexts, both used from 1, so a new field needs its row in kSpecs
// at the same place. kMinutes to kDow must stay together and in this order: IsTimeField tests the
// range and Fill copies the five time words by offset.
enum FieldNo {
  kComment = 1,
  kProgram,
  kOptions,
  kPath,
  kMinutes,
  kHours,
  kDays,
  kMonths,
  kDow,
  kSessionType,
  kNotify,
  kFullWind,
  kJumpable,
  kFgBg,
  kMacro,
};
constexpr int kFields = FormTexts::kFields;
constexpr size_t kLineCapacity = 255;

// letter is the capital that picks the choice, option the switch it puts in the line, empty for
// the default. shown is padded to the longest word of its field, so "PM  " wipes out "AUTO".
struct Choice {
  char letter;
  const char* shown;
  const char* option;
};

struct FieldSpec {
  int row, col;
  int max;  // 0 for a choice field
  std::vector<Choice> choices;
};

const FieldSpec kSpecs[kFields + 1] = {
    {},
    {13, 13, 65, {}},
    {14, 13, 65, {}},
    {15, 13, 65, {}},
    {16, 13, 65, {}},
    {18, 13, 28, {}},
    {19, 13, 28, {}},
    {20, 13, 28, {}},
    {18, 52, 20, {}},
    {19, 52, 10, {}},
    {22,
     18,
     0,
     {{'A', "AUTO", ""}, {'P', "PM  ", "/PM"}, {'O', "OS2 ", "/OS2"}, {'V', "VDM ", "/VDM"}}},
    {23, 18, 3, {}},
    {24, 18, 0, {{'W', "WIND", "/WIND"}, {'F', "FULL", ""}}},
    {22, 42, 0, {{'N', "NotJumpable", "/NJ"}, {'J', "Jumpable   ", ""}}},
    {23, 42, 0, {{'F', "FG", "/FG"}, {'B', "BG", ""}}},
    {24, 42, 35, {}},
};

struct Label {
  int row;
  const char* text;
};
constexpr Label kLabels[] = {
    {13, "Comment :"},
    {14, "Program :"},
    {15, "Options :"},
    {16, "Path    :"},
    {18, "Minutes :                               Months :"},
    {19, "Hours   :                               DOW    :"},
    {20, "Days    :"},
    {22, "Session Type :              Jumpable :"},
    {23, "Notify User  :              Fg/Bg    :"},
    {24, "FULL/WIND    :              Macro    :"},
};

bool IsTimeField(int f) {
  return f >= kMinutes && f <= kDow;
}

void EditPrompt() {
  ClearBars();
  ConTextColor(colorScheme.mainBright);
  ConGotoXY(3, 2);
  ConPuts("CREATE/MODIFY: ALT A        ALT S       F1");
  ConTextColor(colorScheme.mainDim);
  // The bright text above leaves gaps for these: "ALT A" begins at column 18, so the dash at 21
  // falls between ALT and A and makes "ALT-A".
  for (auto [col, text] :
       {std::pair{21, "-"}, {24, "Abort,"}, {34, "-"}, {37, "Save,"}, {45, "-Help"}}) {
    ConGotoXY(col, 2);
    ConPuts(text);
  }
}

void ViewPrompt() {
  ClearBars();
  ConTextColor(colorScheme.mainBright);
  ConGotoXY(3, 2);
  ConPuts("VIEW:");
  ConTextColor(colorScheme.mainDim);
  ConGotoXY(9, 2);
  ConPuts("Press any key to continue...");
}

void FormArea() {
  ConTextColor(colorScheme.border);
  ConGotoXY(1, 14);
  ConPuts("\xBA ");
  ConGotoXY(79, 14);
  ConPutch(0xBA);
  ConTextColor(colorScheme.text);
  for (int row = 13; row <= 24; ++row) {
    ConGotoXY(3, row);
    ConPrintf("%76s", "");
  }
}

void FormLabels() {
  ConTextColor(colorScheme.text);
  for (const Label& label : kLabels) {
    ConGotoXY(3, label.row);
    ConPuts(label.text);
  }
}

// Runs a painter of the editor's own sections, keeping the colour in force.
void ShowEditorSection(void (*paint)()) {
  uint8_t attr = ConGetAttr();
  paint();
  ConTextColor(attr);  // the colour bits back, the background kept
}

// A field's value: the user's text, or the shown word of a choice.
void Show(int f, const std::string& text) {
  ConTextColor(colorScheme.arrow);
  ConGotoXY(kSpecs[f].col, kSpecs[f].row);
  ConPutsUser(text);
}

const Choice* ChoiceOf(int f, const std::string& option) {
  for (const Choice& c : kSpecs[f].choices)
    if (option == c.option)
      return &c;
  return nullptr;
}

// The word of a line after its time fields and its switches: the program word.
std::string ProgramWordOf(const std::string& lineText) {
  for (const std::string& word : SplitScheduleLine(lineText).rest)
    if (word[0] != '/')
      return word;
  return {};
}

// An "@" word in the Minutes field stands for all five time fields.
bool IsShorthand(const FormTexts& v) {
  return !v[kMinutes].empty() && v[kMinutes][0] == '@';
}

// The Path field of an entry: its drive and directory as they will be read back.
std::string PathFieldOf(const QueueEntry& e) {
  char letter = static_cast<char>(64 + e.drive);
  if (e.drive == -1)
    letter = '?';
  if (!e.path().empty())
    return std::string(1, letter) + ":" + std::string(e.path()) + "\\";
  PathParts parts = SplitPath(ProgramWordOf(e.lineText));
  if (!parts.dir.empty())
    return std::string(1, letter) + ":" + parts.dir;  // the root
  if (e.drive != -1)
    return std::string(1, letter) + ":";  // a drive alone
  return {};
}

void Fill(FormTexts& v, const QueueEntry& e) {
  v[kComment] = e.comment().value_or("");
  v[kProgram] = e.program;
  v[kOptions] = e.options() == " " ? "" : e.options();
  v[kPath] = PathFieldOf(e);
  ScheduleWords words = SplitScheduleLine(e.lineText);
  for (int f = kMinutes; f <= kDow; ++f)
    v[f] = words.fields[f - kMinutes];
  if (e.typeOverride == 1)
    v[kSessionType] = e.sessionType == PM ? "/PM" : e.sessionType == VDM ? "/VDM" : "/OS2";
  if (e.notifyUser == 1)
    v[kNotify] = "Y";
  if (e.notifyUser == 2)
    v[kNotify] = std::to_string(e.expectedRc);
  if (e.screenMode == 1 && e.minimized == 1)
    v[kFullWind] = "/FULL-";
  if (e.screenMode == 2)
    v[kFullWind] = e.minimized == 1 ? "/WIND-" : "/WIND";
  if (e.notJumpable == 1)
    v[kJumpable] = "/NJ";
  if (e.fgBg == 1)
    v[kFgBg] = "/FG";
  v[kMacro] = e.macro().value_or("");
}

void ShowValues(const FormTexts& v) {
  for (int f = 1; f <= kFields; ++f) {
    if (!kSpecs[f].choices.empty()) {
      // Each choice field has a choice with an empty option, so an empty text is found here and
      // substr(1) below gets at least the slash.
      const Choice* c = ChoiceOf(f, v[f]);
      if (c)
        Show(f, c->shown);
      else
        Show(f, v[f].substr(1));  // "/FULL-", "/WIND-" shown without their slash
    } else if (f == kNotify) {
      Show(f, v[f].empty() ? "N" : v[f]);
    } else if (!v[f].empty()) {
      Show(f, v[f]);
    }
  }
}

// One key on a choice field: its exit code (0 stays).
int ChoiceKey(int f, FormTexts& v) {
  ConGotoXY(kSpecs[f].col, kSpecs[f].row);
  ConShowCursor();
  int ch = ConGetKey();
  ConHideCursor();
  // A zero first key announces an extended one, whose scan code is the second read: 72 is Up, 30
  // Alt-A, 31 Alt-S. Those not listed, Down among them, go to the next field.
  if (ch == 0) {
    switch (ConGetKey()) {
      case 59:  // F1
        ShowFieldHelp(f);
        return kStayInField;
      case 72:
        return kPreviousField;
      case 30:
        return kAbortForm;
      case 31:
        return kSaveForm;
      default:
        return kNextField;
    }
  }
  if (ch == 10)
    return kSaveForm;  // Ctrl-Enter
  if (ch == 13 || ch == 9)
    return kNextField;
  char up = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  for (const Choice& c : kSpecs[f].choices) {
    if (c.letter != up)
      continue;
    v[f] = c.option;
    // The extra blank wipes the minus left from "FULL-" or "WIND-", which are one character longer
    // than the words of this field.
    Show(f, std::string(c.shown) + (f == kFullWind ? " " : ""));
    return kNextField;
  }
  return kStayInField;
}

void EditText(int f, FormTexts& v, int& exitCode) {
  ConTextColor(colorScheme.arrow);
  ConGotoXY(kSpecs[f].col, kSpecs[f].row);
  std::string shown = f == kNotify && v[f].empty() ? "" : v[f];
  if (f == kMacro && v[f].empty()) {
    ConPuts("    ");  // "NONE" goes while the field is edited
    ConGotoXY(kSpecs[f].col, kSpecs[f].row);
  }
  if (f == kNotify && v[f].empty()) {
    ConPutch(' ');
    ConGotoXY(kSpecs[f].col, kSpecs[f].row);
  }
  EditField(shown, kSpecs[f].max, exitCode, [f] { ShowFieldHelp(f); });
  v[f] = shown;
  // An emptied time field really becomes "*", while Macro and Notify stay empty and only show a
  // word; MacroOption and NotifyOption then give no switch.
  if (v[f].empty()) {
    if (IsTimeField(f)) {
      v[f] = "*";
      Show(f, "*");
    } else if (f == kMacro) {
      Show(f, "NONE");
    } else if (f == kNotify) {
      Show(f, "N");
    }
  }
}

std::string NotifyOption(const std::string& text) {
  if (text.empty() || text[0] == 'N' || text[0] == 'n')
    return "";
  if (text[0] == 'Y' || text[0] == 'y')
    return "/NU";
  return "/NU:" + std::to_string(ReadDecimal(text));
}

std::string PathOf(const std::string& path) {
  // "C:" is left alone because a backslash would turn the bare drive into its root directory;
  // "C:\DOS" becomes "C:\DOS\".
  if (path.empty() || path.back() == '\\' || path.back() == '/' || path.back() == ':')
    return path;
  return path + "\\";
}

std::string MacroOption(const std::string& macro) {
  if (macro.empty())
    return "";
  return StartsWithNoCase(macro, "/M:") ? macro : "/M:" + macro;
}

// old: the entry under modification when it is still in the list.
void Close(int mode, QueueEntry* old) TVX_REQUIRES(processLock) {
  ShowEditorSection(FormArea);
  ShowSection(ListHeader);
  ShowSection(HelpBars);
  if (mode == kModify && old)
    ReleaseHeld(*old);  // kept: aborted, rejected or not written
  scheduler.GiveScreenBack();
  PaintPage(FindQueue(static_cast<uint16_t>(pageTop)));
  DrawArrow();
}

void SaveCreated(QueueEntry* entry) TVX_REQUIRES(processLock) {
  EntryList& queueList = scheduler.queueList();
  if (DatRewrite(kRewriteAdd, entry, nullptr) != 0) {
    LOG(kLogBoth, "ERROR: Can't ADD Queue Record!");
    // Saving adds nothing to the type counter, so the entry has been counted before it came here,
    // and a failed write must take that back.
    --EntryCounter(queueList, entry->sessionType);
    FreeQueue(entry);
    return;
  }
  QueueEntry* selected = scheduler.Selected();
  // The new entry goes in front of the selected one, or to the head when nothing is selected or
  // the selection is the first.
  if (!selected || scheduler.selectedNo() == 1 || !selected->prev) {
    entry->next = queueList.head;
    queueList.head = entry;
  } else {
    entry->next = selected;
    selected->prev->next = entry;
  }
  ++queueList.count;
  PaintCounters();
  RenumberQueueList();
  if (queueList.count == 1)
    scheduler.Select(1);
}

// True when the new entry took the old one's place (the old one is then gone).
bool SaveModified(QueueEntry* old, QueueEntry* entry) TVX_REQUIRES(processLock) {
  EntryList& queueList = scheduler.queueList();
  entry->queueNo = old->queueNo;
  if (DatRewrite(kRewriteModify, old, entry) != 0) {
    LOG(kLogBoth, "ERROR: Can't MODIFY Queue Record!");
    FreeQueue(entry);
    return false;
  }
  // Here, unlike in SaveCreated, the new entry has not been counted yet: EditEntry parses with -1
  // for a modification and 0 for a creation. Both counters are touched, so a PM entry replaced by
  // a VDM one moves one from PM to VDM.
  --EntryCounter(queueList, old->sessionType);
  ++EntryCounter(queueList, entry->sessionType);
  PaintCounters();
  entry->next = old->next;
  if (old->prev) {
    old->prev->next = entry;
  } else {
    queueList.head = entry;
  }
  // Freed only now, after its next and prev have been read; the caller must not use old again.
  FreeQueue(old);
  RenumberQueueList();
  return true;
}

}  // namespace

void WaitForDataFile() {
  while (FileInUse(kDataFile)) {
    LOG(kLogScreen, "NOTE: Tavrix.DAT is currently in use by");
    LOG(kLogScreen, "      another process, please check.");
    LOG(kLogScreen, "      Press anykey to continue.");
    // An extended key comes as two reads; the second is taken here so that it does not count as
    // the next key.
    if (ConGetKey() == 0)
      ConGetKey();
  }
}

std::string BuildScheduleLine(const FormTexts& v) {
  std::string list = " ";
  for (const std::string& option : {v[kSessionType], NotifyOption(v[kNotify]), v[kFullWind],
                                    v[kJumpable], v[kFgBg], MacroOption(v[kMacro])}) {
    // Each switch is followed by a blank: /PM with Y for notify gives " /PM /NU ". With no switch
    // at all the list is cleared below.
    if (!option.empty())
      list += option + " ";
  }
  if (list.find('/') == std::string::npos)
    list.clear();
  std::string times = IsShorthand(v) ? v[kMinutes]
                                     : v[kMinutes] + " " + v[kHours] + " " + v[kDays] + " " +
                                           v[kMonths] + " " + v[kDow];
  return times + " " + list + " " + PathOf(v[kPath]) + v[kProgram] + " " + v[kOptions];
}

QueueEntry* EditEntry(int mode, QueueEntry* entry) {
  CritSec lock;
  if (mode != kCreate && !entry)
    return scheduler.Selected();
  if (mode == kModify && entry->state == Running)
    return entry;
  // From here the entry is marked as held; Close releases it unless SaveModified has replaced it.
  if (mode == kModify)
    MarkHeld(*entry);
  scheduler.TakeScreen();
  ShowEditorSection(mode == kView ? ViewPrompt : EditPrompt);
  ShowEditorSection(FormArea);
  ShowEditorSection(FormLabels);
  FormTexts v;
  if (mode != kCreate)
    Fill(v, *entry);
  ShowValues(v);
  if (mode == kView) {
    if (ConGetKey() == 0)
      ConGetKey();
    Close(mode, entry);
    return scheduler.Selected();
  }

  int field = kComment;
  int exitCode = kStayInField;
  bool first = true;
  // Each turn first deals with the exit code of the field just left and then edits the field that
  // is now current; first skips the former on the opening turn. kStayInField changes nothing, so
  // the same field comes again.
  for (;;) {
    ConHideCursor();
    if (!first) {
      if (exitCode == kAbortForm)
        break;
      if (exitCode == kSaveForm) {
        // The field to go back to, 0 when the line can be built. An "@" word in Minutes with "5"
        // in Hours leads to Hours, since the word covers all five. An empty program leads back as
        // well, and so does an empty time field when there is no "@" word.
        int empty = 0;
        for (int f : {kProgram, kMinutes, kHours, kDays, kMonths, kDow}) {
          bool given = !v[f].empty() && v[f] != "*";
          if (IsShorthand(v) && f > kMinutes && given) {
            LOG(kLogScreen, "NOTE: %s stands for all 5 fields!", v[kMinutes].c_str());
            empty = f;
            break;
          }
          if (v[f].empty() && !(IsShorthand(v) && f > kMinutes)) {
            empty = f;
            break;
          }
        }
        if (empty == 0) {
          std::string line = BuildScheduleLine(v);
          if (line.size() <= kLineCapacity) {
            uint16_t status = kParseOk;
            QueueEntry* made = Process_Line(line, mode == kCreate ? 0 : -1, kScheduleLine, status);
            // A rejected line leaves made null and runs on to the break below, which closes the
            // form without saving; null with another status is taken as lack of memory.
            if (!made && status != kParseRejected)
              FatalExit(kFatalMemory, "%s", "Process_Line()");
            if (made) {
              try {
                if (!v[kComment].empty())
                  made->SetComment(v[kComment]);
              } catch (const std::bad_alloc&) {
                FatalExit(kFatalMemory, "%s", "ADDQueue() - Comment");
              }
              WaitForDataFile();
              if (mode == kCreate) {
                SaveCreated(made);
              } else if (SaveModified(entry, made)) {
                // SaveModified has freed the old entry; with the pointer cleared, Close does not
                // try to release it.
                entry = nullptr;
              }
            }
            break;
          }
          LOG(kLogScreen, "NOTE: Line over 255 characters!");
          // A line that is too long keeps the form open with its texts and moves to Options.
          empty = kOptions;
        }
        field = empty;
      } else if (exitCode == kPreviousField) {
        field = field == 1 ? kFields : field - 1;
      } else if (exitCode == kNextField) {
        field = field == kFields ? 1 : field + 1;
      }
    }
    first = false;
    if (kSpecs[field].choices.empty()) {
      EditText(field, v, exitCode);
    } else {
      exitCode = ChoiceKey(field, v);
    }
  }
  Close(mode, entry);
  return scheduler.Selected();
}
