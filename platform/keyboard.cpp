#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <thread>

#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/popup.h"
#include "platform/terminal.h"

namespace {

// Over what was typed and who waits for it; taken after the process lock, or alone by a
// reader that has let the process lock go.
Mutex keysMutex TVX_ACQUIRED_AFTER(processLock);
// Never destroyed: threads wait on it until the process ends.
std::condition_variable& keysChanged = *new std::condition_variable;
// What was typed, in order; next counts the event's keys that the console has read already.
struct Typed {
  KeyEvent event;
  size_t next = 0;
  bool HasKey() const { return next < event.keys.size(); }
};
std::deque<Typed>& typed TVX_GUARDED_BY(keysMutex) = *new std::deque<Typed>;

void Push(const std::vector<KeyEvent>& decoded) {
  if (decoded.empty())
    return;
  {
    MutexLock lock(keysMutex);
    for (const KeyEvent& e : decoded)
      typed.push_back(Typed{e, 0});
  }
  keysChanged.notify_all();
}

void ReadTerminal() {
  KeyDecoder decoder;
  std::vector<KeyEvent> decoded;
  for (;;) {
    struct pollfd pfd {
      STDIN_FILENO, POLLIN, 0
    };
    int timeout = decoder.Pending() ? static_cast<int>(kEscapeTimeout.count()) : -1;
    int ready = poll(&pfd, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    decoded.clear();
    if (ready == 0) {
      decoder.Timeout(decoded);
      Push(decoded);
      continue;
    }
    unsigned char buf[256];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      return;  // the terminal has gone: no more keys
    }
    for (ssize_t i = 0; i < n; ++i)
      decoder.Feed(buf[i], decoded);
    Push(decoded);
  }
}

bool MayRead() {
  return !PopUpBlocksOthers();
}
int readersWaiting TVX_GUARDED_BY(keysMutex) = 0;

bool IsExitKey(const Key& key) {
  return key == PlainKey(27) || key == ExtendedKey(45);
}

// The event whose key a reader may take next. While the terminal is too small to show the
// console, the user sees nothing a key would act on, so only the exit keys pass; the others
// wait in order for the console to come back.
std::deque<Typed>::iterator NextKey() TVX_REQUIRES(keysMutex) {
  bool large = TerminalLargeEnough();
  return std::find_if(typed.begin(), typed.end(), [large](const Typed& t) {
    return t.HasKey() && (large || IsExitKey(t.event.keys[t.next]));
  });
}

bool InputReady() TVX_REQUIRES(keysMutex) {
  return !typed.empty() && TerminalLargeEnough() && MayRead();
}

void WakeReaders() {
  { MutexLock lock(keysMutex); }
  keysChanged.notify_all();
}

}  // namespace

void KeyboardStart() {
  std::thread(ReadTerminal).detach();
}

Key KbdReadKey() {
  WaitOutsideLock unlocked;
  MutexLock lock(keysMutex);
  ++readersWaiting;
  while (NextKey() == typed.end() || !MayRead())
    lock.Wait(keysChanged);
  --readersWaiting;
  auto next = NextKey();
  Key key = next->event.keys[next->next++];
  if (!next->HasKey())
    next = typed.erase(next);
  // What came before it had no key of the console's: no one will read it now.
  auto keyless = [](const Typed& t) { return !t.HasKey(); };
  typed.erase(std::remove_if(typed.begin(), next, keyless), next);
  return key;
}

bool KbdKeyWaiting() {
  MutexLock lock(keysMutex);
  return NextKey() != typed.end();
}

bool KbdReadInput(KeyEvent& event, std::chrono::milliseconds wait) {
  WaitOutsideLock unlocked;
  auto deadline = std::chrono::steady_clock::now() + wait;
  MutexLock lock(keysMutex);
  while (!InputReady())
    if (!lock.WaitUntil(keysChanged, deadline) && !InputReady())
      return false;
  event = std::move(typed.front().event);
  typed.pop_front();
  return true;
}

bool KbdReaderIdle() {
  MutexLock lock(keysMutex);
  return std::none_of(typed.begin(), typed.end(), [](const Typed& t) { return t.HasKey(); }) &&
         readersWaiting > 0;
}

void KbdInject(Key key) {
  Push({KeyEvent{{key}, TermInput{}}});
}

void KbdInjectBytes(const std::string& bytes) {
  Push(DecodeEvents(bytes));
}

void KbdFlush() {
  MutexLock lock(keysMutex);
  typed.clear();
}

void KbdPopUpChanged() {
  WakeReaders();
}

void KbdTerminalChanged() {
  WakeReaders();
}
