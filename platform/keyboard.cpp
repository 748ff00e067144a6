#include "platform/keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/critsec.h"
#include "platform/popup.h"
#include "platform/terminal.h"

namespace {

std::mutex keysMutex;
// Never destroyed: threads wait on it until the process ends.
std::condition_variable& keysChanged = *new std::condition_variable;
std::deque<Key>& keys = *new std::deque<Key>;

void Push(const std::vector<Key>& decoded) {
  if (decoded.empty()) return;
  {
    std::lock_guard<std::mutex> lock(keysMutex);
    keys.insert(keys.end(), decoded.begin(), decoded.end());
  }
  keysChanged.notify_all();
}

void ReadTerminal() {
  KeyDecoder decoder;
  std::vector<Key> decoded;
  for (;;) {
    struct pollfd pfd{STDIN_FILENO, POLLIN, 0};
    int timeout = decoder.Pending() ? static_cast<int>(kEscapeTimeout.count()) : -1;
    int ready = poll(&pfd, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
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
      if (n < 0 && errno == EINTR) continue;
      return;  // the terminal has gone: no more keys
    }
    for (ssize_t i = 0; i < n; ++i) decoder.Feed(buf[i], decoded);
    Push(decoded);
  }
}

bool MayRead() { return !PopUpBlocksOthers(); }
int readersWaiting = 0;  // guarded by keysMutex

bool IsExitKey(const Key& key) { return key == PlainKey(27) || key == ExtendedKey(45); }

// The key a reader may take next (guarded by keysMutex). While the terminal is too small to
// show the console, the user sees nothing a key would act on, so only the exit keys pass; the
// others wait in order for the console to come back.
std::deque<Key>::iterator NextKey() {
  if (TerminalLargeEnough()) return keys.begin();
  return std::find_if(keys.begin(), keys.end(), IsExitKey);
}

void WakeReaders() {
  { std::lock_guard<std::mutex> lock(keysMutex); }
  keysChanged.notify_all();
}

}  // namespace

void KeyboardStart() { std::thread(ReadTerminal).detach(); }

Key KbdReadKey() {
  WaitOutsideLock unlocked;
  std::unique_lock<std::mutex> lock(keysMutex);
  ++readersWaiting;
  keysChanged.wait(lock, [] { return NextKey() != keys.end() && MayRead(); });
  --readersWaiting;
  auto next = NextKey();
  Key key = *next;
  keys.erase(next);
  return key;
}

bool KbdKeyWaiting() {
  std::lock_guard<std::mutex> lock(keysMutex);
  return NextKey() != keys.end();
}

bool KbdReaderIdle() {
  std::lock_guard<std::mutex> lock(keysMutex);
  return keys.empty() && readersWaiting > 0;
}

void KbdInject(Key key) { Push({key}); }

void KbdFlush() {
  std::lock_guard<std::mutex> lock(keysMutex);
  keys.clear();
}

void KbdPopUpChanged() { WakeReaders(); }

void KbdTerminalChanged() { WakeReaders(); }
