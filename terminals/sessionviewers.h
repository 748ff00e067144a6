// The viewers of sessions over sockets: attached terminals (tvxctl attach), drawn from the
// session's screen and never from the program's own bytes, and followers of its transcript
// (tvxctl output --follow). A thread of their own serves them all, so the reader never waits
// for a viewer. A viewer that cannot keep up is never dropped: once it can take more, it gets
// what changed between what it was last sent and now; a follower that falls behind the kept
// scrollback gets a line saying how many lines it missed. A line is printed once the program
// has finished it (the cursor is below it), and again if the program rewrites it afterwards.
#pragma once

#include <cstdint>

#include "terminals/sessionoutput.h"

// What an attached viewer sends: frames of a kind byte, a length (2 bytes, high byte first) and
// that many bytes.
constexpr char kViewerKeys = 'K';  // bytes for the program, as the viewer's terminal sent them
constexpr char kViewerSize = 'S';  // "ROWS COLS": the viewer's terminal size, first and on change
constexpr size_t kViewerFrameMax = 0xFFFF;

// The socket is the viewer's; it is closed when the run has been kept (after its last screen,
// or the rest of its transcript) or when the viewer goes. False (the socket closed) for an
// unknown run, or for attach, one that no key can reach.
bool AttachViewer(RunHandle run, int socket);
// From the last lastLines lines finished so far (all kept ones when negative).
bool FollowTranscript(RunHandle run, int socket, int64_t lastLines);

// The name of the viewers' thread, for those who measure it.
constexpr const char* kViewerThreadName = "tvx-viewers";

// The line a follower gets for lines it fell too far behind to read.
std::string MissedLinesNote(uint64_t lines);
