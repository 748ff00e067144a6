// The keyboard: keys decoded from the terminal, waiting in arrival order. Without a terminal no
// key ever comes and a read waits for ever. Reads release the process lock while they wait;
// while another thread has a pop-up up, a read waits until it has ended. While the terminal is
// too small for the console, only Esc and Alt-X are read; other keys wait for the console.
#pragma once

#include <chrono>
#include <string>

#include "platform/keydecoder.h"

// Starts the reader of standard input (only when the terminal is attached).
void KeyboardStart();

// The console's keys; what has none (a mouse click, Shift-Up) is passed over.
Key KbdReadKey();
bool KbdKeyWaiting();

// The next thing typed, whole, for a view that passes it on to a program; false when nothing
// came within wait.
bool KbdReadInput(KeyEvent& event, std::chrono::milliseconds wait);

// Puts a key at the end of the queue, as if typed (tests, and no terminal).
void KbdInject(Key key);
// Bytes as if the terminal had sent them, timed out at their end (tests).
void KbdInjectBytes(const std::string& bytes);
void KbdFlush();
// True when every key has been taken and a reader waits for the next (tests).
bool KbdReaderIdle();

// Wakes key readers when a pop-up ends.
void KbdPopUpChanged();
// Wakes key readers after the terminal's size has changed.
void KbdTerminalChanged();

constexpr std::chrono::milliseconds kEscapeTimeout{40};
