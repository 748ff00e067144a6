// The keyboard: keys decoded from the terminal, waiting in arrival order. Without a terminal no
// key ever comes and a read waits for ever. Reads release the process lock while they wait;
// while another thread has a pop-up up, a read waits until it has ended. While the terminal is
// too small for the console, only Esc and Alt-X are read; other keys wait for the console.
#pragma once

#include <chrono>

#include "platform/keydecoder.h"

// Starts the reader of standard input (only when the terminal is attached).
void KeyboardStart();

Key KbdReadKey();
bool KbdKeyWaiting();

// Puts a key at the end of the queue, as if typed (tests, and no terminal).
void KbdInject(Key key);
void KbdFlush();
// True when every key has been taken and a reader waits for the next (tests).
bool KbdReaderIdle();

// Wakes key readers when a pop-up ends.
void KbdPopUpChanged();
// Wakes key readers after the terminal's size has changed.
void KbdTerminalChanged();

constexpr std::chrono::milliseconds kEscapeTimeout{40};
