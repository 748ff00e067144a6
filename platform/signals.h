// Signals: SIGTERM and SIGINT are the system's kill-process signal, and so is SIGHUP on the
// console (its terminal is gone); headless, SIGHUP is a service manager's reload. A thread of
// their own takes them, which also repaints the whole screen when the terminal is resized
// (SIGWINCH); SIGSEGV restores the terminal and clears the screen before the default action;
// SIGPIPE is ignored, so a write to a gone peer fails with an error instead.
#pragma once

// Blocks the kill signals in the calling thread and every thread it starts afterwards; call
// first thing in main.
void BlockKillSignals();

// Starts the thread that waits for a kill signal and then calls onKill (which never returns);
// onReload is called for each reload and the thread waits on.
void StartKillSignalThread(void (*onKill)(), void (*onReload)());

// What the signal thread does on a resize: reads the size, repaints the screen (or the note of
// the size needed) and lets waiting keys go once the console shows again.
void OnTerminalResize();

void InstallCrashHandler();

// Ends the process at once with the code: output flushed, terminal restored, no destructors.
[[noreturn]] void PlatformExit(int code);
