// Named pipes: "\PIPE\TAVRIX" is a SOCK_SEQPACKET Unix socket (message boundaries kept, like a
// message pipe) in the user's runtime folder, 0600. One client is served at a time; a peer of
// another user is refused. A stale socket (nobody listening) is replaced; a live one makes
// creation fail with ERROR_PIPE_BUSY. Waits release the process lock.
//
// No client can hold the pipe: while one is served, others connect and wait; the next one
// served is the first whose request has come. Replies never wait: what a client's socket cannot
// take goes into that client's own queue, and a long reply is made in pieces as the client
// takes it (DosWriteStream). Once its request is read, a client takes its replies and closes in
// its own time, on writer threads beside the others after the disconnect. A client that
// sends no request within the client time-out is reported by the first read with
// ERROR_TIMEOUT; one that takes nothing and does not close within the time-out (after the
// disconnect, or after the last reply it took) is dropped and counted (PipeClientsDropped).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

constexpr uint16_t ERROR_BROKEN_PIPE = 109;
constexpr uint16_t ERROR_BAD_PIPE = 230;
constexpr uint16_t ERROR_PIPE_BUSY = 231;
constexpr uint16_t ERROR_NO_DATA = 232;
constexpr uint16_t ERROR_MORE_DATA = 234;
constexpr uint16_t ERROR_PIPE_NOT_CONNECTED = 233;
constexpr uint16_t ERROR_TIMEOUT = 640;

constexpr uint16_t NP_ACCESS_DUPLEX = 0x0002, NP_NOINHERIT = 0x0080;
constexpr uint16_t NP_WAIT = 0x0000, NP_TYPE_MESSAGE = 0x0400, NP_READMODE_MESSAGE = 0x0100;

using HPIPE = int;

constexpr int64_t kPipeClientTimeoutMs = 5000;
// For tests: another client time-out than kPipeClientTimeoutMs.
void SetPipeClientTimeout(std::chrono::milliseconds timeout);

// The socket path of a pipe name such as "\PIPE\TAVRIX"; empty without a safe runtime folder.
std::string PipePath(const std::string& name);

uint16_t DosCreateNPipe(const std::string& name,
                        HPIPE& pipe,
                        uint16_t openMode,
                        uint16_t pipeMode,
                        uint32_t outBuffer,
                        uint32_t inBuffer,
                        uint32_t timeoutMs);
constexpr uint32_t kWaitForever = UINT32_MAX;
// Waits for a client of the same user whose request has come, who closed, or whose time to
// send one has passed (its first read then gives ERROR_TIMEOUT); ERROR_TIMEOUT when none came
// within waitMs, or when a client that had its turn was dropped meanwhile (so that the server
// can tell it; PipeClientsDropped counts them).
uint16_t DosConnectNPipe(HPIPE pipe, uint32_t waitMs = kWaitForever);
// One message; a longer one than size gives ERROR_MORE_DATA with size bytes read. A client
// that closed its end gives 0 bytes; one that sends nothing in time, ERROR_TIMEOUT. A read
// after the request does not wait: ERROR_NO_DATA while the client neither sent nor closed.
uint16_t DosRead(HPIPE pipe, void* buffer, uint32_t size, uint32_t& bytesRead);
// Never waits (see above); ERROR_BROKEN_PIPE when the client has gone.
uint16_t DosWrite(HPIPE pipe, const void* buffer, uint32_t size, uint32_t& bytesWritten);
// One message that hands the client a descriptor of this process (it keeps its own copy);
// handle -1 hands none.
uint16_t DosWriteWithHandle(HPIPE pipe,
                            const void* buffer,
                            uint32_t size,
                            int handle,
                            uint32_t& bytesWritten);
// The exchange's last reply, made in pieces as the client takes them: source is called on a
// writer thread, holding no lock of the pipe's, each time the client has taken what it made;
// it appends the next messages (each with its NUL) and answers false once none follow. Nothing
// may be written after it.
using ReplySource = std::function<bool(std::string& messages)>;
uint16_t DosWriteStream(HPIPE pipe, ReplySource source);
// Ends the exchange; a client that has not yet closed goes on closing in its own time.
uint16_t DosDisConnectNPipe(HPIPE pipe);
// The clients dropped after their exchange since the last call.
uint32_t PipeClientsDropped(HPIPE pipe);
uint16_t DosClose(HPIPE pipe);

// Removes the socket this process created (at its end), so no stale name is left behind.
void ReleasePipeNames();

// The client's side (tools): opens the pipe, waiting up to timeoutMs while it is busy.
// 0, ERROR_FILE_NOT_FOUND when nobody serves it, ERROR_PIPE_BUSY after the wait.
uint16_t PipeOpenClient(const std::string& name, uint32_t timeoutMs, int& fd);
// The client's read of one message and the descriptor it carries (-1 when none); the
// message's size, or -1.
long PipeReceiveWithHandle(int fd, char* buffer, size_t size, int& handle);
