// The pipe server thread: owns "\PIPE\TAVRIX" for the whole run and serves one request at a
// time, one request and its replies per connection, in the order the requests come. No client
// holds the others: replies go out without waiting, a long LIST or INFO reply is made in pieces as
// the client takes it, and a client takes them and closes in its own time beside the others.
// One that sends nothing, or takes nothing and does not close, is dropped after a few seconds;
// the drops are logged at most once a minute, with their number.
// A pipe error it cannot ride over ends the program.
#pragma once

#include <chrono>

constexpr const char* kPipeName = "\\PIPE\\TAVRIX";

[[noreturn]] void PipeServer();

// For tests: another interval between two lines about dropped clients than a minute; the junk
// told so far is forgotten, so that the next junk line goes out at once.
void SetPipeDropNoteInterval(std::chrono::milliseconds interval);
