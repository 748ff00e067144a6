// The console's view of a session: its live screen in place of the main screen (keys go to
// the program; Ctrl-] returns); without a running session, its latest kept run (runview.h).
// It runs on the key loop's thread with the process lock, which they let go while they wait;
// the main screen goes on changing beneath it and is repainted whole when it returns.
#pragma once

#include <cstdint>
#include <string>

struct QueueEntry;

constexpr unsigned char kSessionHotKey = 0x1D;  // Ctrl-]
constexpr const char* kSessionHotKeyName = "Ctrl-]";

// "g": the entry's running session if it may be selected, else its latest kept run; nothing
// when it has neither.
void GoToSession(QueueEntry* entry);

// "Queue #001 P1.EXE", "AT #002 X.EXE": what the views of an entry's runs are titled.
std::string TitleOf(const QueueEntry& entry);

// The live screen of a run until the hot key.
void ShowLiveSession(uint64_t run, const std::string& title);

// A session started in the foreground comes to the front when the console is free for it:
// the hook the launcher calls, and the key that brings it (taken by the key loop).
void BringToFront(const QueueEntry& entry);
constexpr uint8_t kFrontScan = 0xF0;
void TakeFrontRequest();
// Set while a dialog of the support module owns the keys.
extern bool dialogOpen;
