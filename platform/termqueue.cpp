#include "platform/termqueue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>

#include "platform/critsec.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/runtimedir.h"

namespace {

// Taken after the process lock, or alone by the reader that has let it go.
Mutex queueMutex TVX_ACQUIRED_AFTER(processLock);
// Never destroyed: threads wait on it until the process ends.
std::condition_variable& queueChanged = *new std::condition_variable;
std::deque<TermElement>& elements TVX_GUARDED_BY(queueMutex) = *new std::deque<TermElement>;
bool queueOpen TVX_GUARDED_BY(queueMutex) = false;
int nameLock TVX_GUARDED_BY(queueMutex) = -1;

// "\QUEUES\TAVRIX.QUE" becomes the file TAVRIX.QUE in the runtime folder.
std::string LockPath(const std::string& name) {
  return RuntimeDir() + "/" + FileNameOf(name) + ".lock";
}

// Until an end is posted or the queue is closed.
void WaitForElements(MutexLock& lock) TVX_REQUIRES(queueMutex) {
  while (queueOpen && elements.empty())
    lock.Wait(queueChanged);
}

}  // namespace

uint16_t DosCreateQueue(const std::string& name, uint16_t) {
  MutexLock lock(queueMutex);
  if (queueOpen)
    return ERROR_QUE_DUPLICATE;
  std::string dir = RuntimeDir();
  if (dir.empty())
    return ERROR_QUE_DUPLICATE;
  int fd = ::open(LockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return ERROR_QUE_DUPLICATE;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return ERROR_QUE_DUPLICATE;
  }
  // Who holds the name, for a second Tavrix to tell; without it only that note is lost.
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0)
    (void)!pwrite(fd, pid.data(), pid.size(), 0);
  nameLock = fd;
  queueOpen = true;
  return 0;
}

int DosQueueHolder(const std::string& name) {
  // Read without taking the lock, so it works while another process holds it.
  int fd = ::open(LockPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char text[16] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0)
    return 0;
  long pid = strtol(text, nullptr, 10);
  // Text that is no number gives 0 from strtol and so counts as unknown, as does a value out of
  // range.
  return pid > 0 && pid <= (1L << 22) ? static_cast<int>(pid) : 0;
}

uint16_t DosReadQueue(TermElement& element) {
  WaitOutsideLock unlocked;
  MutexLock lock(queueMutex);
  WaitForElements(lock);
  if (!queueOpen)
    return ERROR_QUE_INVALID_HANDLE;
  element = elements.front();
  elements.pop_front();
  return 0;
}

uint16_t DosReadQueueAll(std::vector<TermElement>& taken) {
  WaitOutsideLock unlocked;
  MutexLock lock(queueMutex);
  WaitForElements(lock);
  if (!queueOpen)
    return ERROR_QUE_INVALID_HANDLE;
  taken.assign(elements.begin(), elements.end());
  elements.clear();
  return 0;
}

uint16_t DosCloseQueue() {
  {
    MutexLock lock(queueMutex);
    if (!queueOpen)
      return ERROR_QUE_INVALID_HANDLE;
    queueOpen = false;
    elements.clear();
    close(nameLock);
    nameLock = -1;
  }
  queueChanged.notify_all();
  return 0;
}

bool PostTermination(const TermElement& element) {
  return PostTerminations(&element, 1);
}

bool PostTerminations(const TermElement* batch, size_t count) {
  if (count == 0)
    return true;
  {
    MutexLock lock(queueMutex);
    if (!queueOpen)
      return false;
    elements.insert(elements.end(), batch, batch + count);
  }
  queueChanged.notify_all();
  return true;
}
