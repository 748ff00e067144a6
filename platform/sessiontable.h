// The running sessions by id and by process, and the reaper: one thread that waits for every
// child Tavrix has and posts each session's end to the termination queue as (id, result), or
// calls a background program's callback with its result. An id is reserved before the kernel's
// part of a start and recorded with its process after it; a child that ends in between is
// held until its start is recorded or forgotten. An id is handed out again only once its end
// is on the queue, and only after the other free ids have had their turn.
//
// Locks: sessionsMutex, taken after the process lock (starts are made under it) and held
// briefly; the termination queue's lock is taken under it, so that an end is on the queue
// before its id is free.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

#include "platform/critsec.h"
#include "platform/mutex.h"

extern Mutex sessionsMutex TVX_ACQUIRED_AFTER(processLock);

// An id for a start about to be made; 0 when every id is taken.
uint32_t ReserveSessionId() TVX_EXCLUDES(sessionsMutex);
// The reserved id's child runs the program. Its end may have come already: then it is posted
// now.
void RecordSession(uint32_t id, pid_t pid) TVX_EXCLUDES(sessionsMutex);
// The start under the reserved id failed; failedChild, when above 0, is the child that could
// not run its program (its end is nobody's).
void ReleaseSessionId(uint32_t id, pid_t failedChild) TVX_EXCLUDES(sessionsMutex);

// A background program runs as pid: ended(result) is called on the reaper's thread with no
// lock held, or here when it has ended already.
void RecordBackground(pid_t pid, std::function<void(uint16_t)> ended) TVX_EXCLUDES(sessionsMutex);
// A child that is no session and could not run its program.
void ForgetChild(pid_t pid) TVX_EXCLUDES(sessionsMutex);

// The session's process, 0 when there is no such session (a reserved id has none yet).
pid_t SessionProcess(uint32_t id) TVX_EXCLUDES(sessionsMutex);
// Sends sig to the session's process group while the session is still pid's; false otherwise.
bool SignalSessionGroup(uint32_t id, pid_t pid, int sig) TVX_EXCLUDES(sessionsMutex);
// True while the id is a session's, reserved or recorded.
bool KnowsSession(uint32_t id) TVX_EXCLUDES(sessionsMutex);
// The session may no longer be brought to the front; false when there is no such session.
bool MakeSessionUnselectable(uint32_t id) TVX_EXCLUDES(sessionsMutex);
// False when it may not, or there is no such session.
bool SessionSelectable(uint32_t id) TVX_EXCLUDES(sessionsMutex);
