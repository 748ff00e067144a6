// The queue entry, its value lists, and the two lists that own the entries for the whole run:
// the queue list (the data file's entries, numbered 1..n without gaps, doubly linked) and the
// AT list (one-shot entries, singly linked, numbered by arrival). Both are the scheduler's
// (queue/schedulerstate.h): touch them and their entries only while holding the process lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/critsec.h"
#include "queue/entryextras.h"
#include "queue/valuelist.h"

enum EntryState : uint16_t {
  Ready = 1,
  Running = 2,
  Failed = 3,
  Skipped = 4,
  Ended = 5,
  MacroCHK = 6,
  Held = 7,
};

enum SessionKind : int16_t { PM = 1, OS2 = 2, VDM = 3 };

// Capacities of the entry's texts.
constexpr size_t kPathCapacity = 79;
constexpr size_t kProgramCapacity = 49;
constexpr size_t kOptionsCapacity = 49;
// A macro check runs as " /c " and the macro in the 199 characters of a start's inputs.
constexpr size_t kMacroCapacity = 195;
static_assert(kPathCapacity <= UINT8_MAX && kOptionsCapacity <= UINT8_MAX);  // byte lengths

// Fields grouped by width, widest first, so that the record has no padding (the extras' pointer
// too, which comes first for that reason).
struct QueueEntry {
 private:
  std::unique_ptr<EntryExtras> extras_;

 public:
  QueueEntry* next = nullptr;
  QueueEntry* prev = nullptr;  // queue list only
  TimeFields times;            // minutes, hours, days, months, dow
  int64_t lastStart = 0;       // seconds since the epoch when its latest run started; 0 never
  uint64_t outputRun = 0;      // the running session's output (terminals/sessionoutput.h); 0 none
  std::string program;         // at most kProgramCapacity
  std::string lineText;        // holds path and options too
  uint32_t sessionId = 0;
  uint32_t processId = 0;
  int32_t lastRc = -1;        // return code of its latest ended run; -1 none yet
  int32_t lastDuration = -1;  // seconds its latest ended run took, at most 68 years; -1 none yet
  uint32_t pathAt = 0;        // where path starts in lineText
  int16_t drive = -1;         // the character's code less 64: -64 to 191
  uint16_t queueNo = 0;
  uint16_t expectedRc = 0;
  uint8_t state = Ready;
  int8_t useShell = 0;
  int8_t sessionType = OS2;
  int8_t screenMode = 1;  // 1 FULL, 2 WIND
  int8_t skip = 0;
  int8_t minimized = 0;
  int8_t notifyUser = 0;
  int8_t notJumpable = 0;
  int8_t fgBg = 2;  // 1 foreground, 2 background
  int8_t typeOverride = 0;
  int8_t notFound = 0;
  uint8_t pathLength = 0;
  uint8_t optionsLength = 0;  // options are the last optionsLength characters of lineText

  ValueList minutes() const { return times.Values(TimeFields::kMinutes); }
  ValueList hours() const { return times.Values(TimeFields::kHours); }
  ValueList days() const { return times.Values(TimeFields::kDays); }
  ValueList months() const { return times.Values(TimeFields::kMonths); }
  ValueList dow() const { return times.Values(TimeFields::kDow); }

  // At most kPathCapacity and kOptionsCapacity; both are parts of lineText, where the parser
  // found them. options is " " when there are none.
  std::string_view path() const { return std::string_view(lineText).substr(pathAt, pathLength); }
  std::string_view options() const {
    return optionsLength == 0 ? std::string_view(" ")
                              : std::string_view(lineText).substr(lineText.size() - optionsLength);
  }

  // The fields of EntryExtras. Setting one to its empty value allocates nothing, and the extras
  // go again when all of them are empty.
  std::optional<std::string_view> comment() const { return Text(EntryExtras::kComment); }
  std::optional<std::string_view> macro() const { return Text(EntryExtras::kMacro); }
  std::optional<std::string_view> atTime() const { return Text(EntryExtras::kAtTime); }
  int16_t posX() const { return extras_ ? extras_->posX : 0; }
  int16_t posY() const { return extras_ ? extras_->posY : 0; }
  int16_t sizeX() const { return extras_ ? extras_->sizeX : 0; }
  int16_t sizeY() const { return extras_ ? extras_->sizeY : 0; }
  int64_t checkStart() const { return extras_ ? extras_->checkStart : 0; }
  void SetComment(std::optional<std::string_view> text) { SetText(EntryExtras::kComment, text); }
  void SetMacro(std::optional<std::string_view> text) { SetText(EntryExtras::kMacro, text); }
  void SetAtTime(std::optional<std::string_view> text) { SetText(EntryExtras::kAtTime, text); }
  void SetPosition(int16_t x, int16_t y);
  void SetSize(int16_t x, int16_t y);
  void SetCheckStart(int64_t when);

 private:
  std::optional<std::string_view> Text(EntryExtras::Text which) const {
    return extras_ ? extras_->Get(which) : std::nullopt;
  }
  void SetText(EntryExtras::Text which, std::optional<std::string_view> text);
  // The extras to change, made when missing unless the change leaves them empty (then none).
  EntryExtras* ExtrasFor(bool emptyValue);
  void DropEmptyExtras();
};

struct EntryList {
  QueueEntry* head = nullptr;
  QueueEntry* tail = nullptr;  // the AT list's last entry, or none: then found by a walk
  uint16_t count = 0;
  uint16_t entryCount[3] = {};    // by session type PM, OS2, VDM
  uint16_t runningCount[3] = {};  // by session type PM, OS2, VDM

  // for (QueueEntry* e : list) walks the entries in list order; the walk must not free the
  // entry it stands on.
  struct Walk {
    QueueEntry* at;
    QueueEntry* operator*() const { return at; }
    Walk& operator++() {
      at = at->next;
      return *this;
    }
    bool operator!=(const Walk& other) const { return at != other.at; }
  };
  Walk begin() const { return {head}; }
  Walk end() const { return {nullptr}; }
};

// The counter of a list for a session type; an unknown type counts as nothing.
uint16_t& EntryCounter(EntryList& list, int sessionType);
uint16_t& RunningCounter(EntryList& list, int sessionType);
bool NoneRunning(const EntryList& list);

// The queue list entry numbered number, or none. Never searches the AT list.
QueueEntry* FindQueue(uint16_t number) TVX_REQUIRES(processLock);
// Releases the entry and all it owns; the caller unlinks it first.
void FreeQueue(QueueEntry* entry) TVX_REQUIRES(processLock);
// How many entries were freed so far: a pointer kept from before is valid while it is the same.
uint64_t EntriesFreed();
enum ListsToClear { kClearBothLists = 0, kClearQueueList = 1, kClearAtList = 2 };
// Entries released, counts and counters zeroed.
void ClearQueue(ListsToClear which) TVX_REQUIRES(processLock);

// What the screen does when a list is cleared or read anew: the user interface's painters,
// registered at start-up (none: nothing is painted).
struct QueueListHooks {
  void (*eraseArrow)() = nullptr;  // the selection arrow goes
  void (*resetView)() = nullptr;   // selection and page back to their start
  void (*paintCounters)() = nullptr;
  void (*blankPage)() = nullptr;         // the list rows emptied
  void (*showReloadedList)() = nullptr;  // the first page of a list just read
};
void SetQueueListHooks(const QueueListHooks& hooks);
// The registered painters, for the queue's own files.
const QueueListHooks& QueueListPainters();

// Numbers the queue list 1..n in list order and fills in the prev links.
void RenumberQueueList() TVX_REQUIRES(processLock);
// Appends at the end of the AT list with the next AT number.
void AppendAtEntry(QueueEntry* entry) TVX_REQUIRES(processLock);
