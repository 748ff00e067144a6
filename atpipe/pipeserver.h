// The pipe server thread: owns "\PIPE\TAVRIX" for the whole run and serves one client at a
// time, one request and its replies per connection, in the order the requests come. A client
// that sends nothing, or stops taking its replies, is dropped after a few seconds with one log
// line. A pipe error it cannot ride over ends the program.
#pragma once

constexpr const char* kPipeName = "\\PIPE\\TAVRIX";

[[noreturn]] void PipeServer();
