// The one reporting operation of every thread. A message goes to the message area of the main
// screen (rows 5 to 11, columns 33 to 78, newest on row 11), to the log file, or both; the log
// file is opened, appended to and closed for each line, and a line that cannot be written whole
// (the file held, the disk full) waits in memory and goes out ahead of the next line that can.
// Messages have no length limit: the screen shows the first 40 characters, the file the whole
// text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum LogKind {
  kLogScreen = 0,      // message area only
  kLogBoth = 1,        // message area and log file
  kLogFile = 2,        // log file only
  kLogSetFileName = 9  // the text becomes the log file name (logging on)
};

// 0 when shown, written or not meant for the file; 1 when the line waits on the pending list.
int LOG(LogKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Every line meant for the log file, logging on or off, also goes to standard error, without
// the line's CR: headless, a service manager's journal then holds the run. The lines logged
// under one hold of the process lock are written together when it is let go.
void LogMirrorToStandardError(bool on);
// Writes the mirrored lines gathered under the lock held now: for an end from inside a hold.
void FlushLogMirror();

// The log file line for a message: "%02d/%02d/%02d %02d:%02d %s", the year counted from 1900.
struct DateTime;
std::string LogFileLine(const DateTime& when, const std::string& text);

// State, for tests and for the shutdown.
const std::string& LogFileName();
size_t PendingLogLines();
// Copies of the file lines held in memory because the log file could not be opened, oldest
// first: not yet written (for the log view; read-only).
std::vector<std::string> HeldLogLines();
void ResetLog();  // logging off, nothing pending (tests)

constexpr const char* kShutdownMark = "Tavrix/2 OFFLINE - System ShutDown";
constexpr const char* kPendingLogFile = "PLogW.TVX";
// The log file that the switch /L turns on.
constexpr const char* kLogFileName = "Tavrix.LOG";
