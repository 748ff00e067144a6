// The termination queue: the session manager puts (session id, result) on it when a session
// ends. Its name is held by a lock in the user's runtime folder, so a second Tavrix of the same
// user cannot create it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t QUE_FIFO = 0;
constexpr uint16_t QUE_CONVERT_ADDRESS = 4;
constexpr uint16_t ERROR_QUE_DUPLICATE = 332;
constexpr uint16_t ERROR_QUE_INVALID_HANDLE = 337;

struct TermElement {
  uint16_t sessionId;
  uint16_t result;
};

uint16_t DosCreateQueue(const std::string& name, uint16_t flags);
// Waits for the first element (releasing the process lock); ERROR_QUE_INVALID_HANDLE once the
// queue is closed or was never created.
uint16_t DosReadQueue(TermElement& element);
// Waits like DosReadQueue, then takes every element there is, first first.
uint16_t DosReadQueueAll(std::vector<TermElement>& elements);
uint16_t DosCloseQueue();
// The process id of the Tavrix that holds the queue's name, as it wrote it beside its lock; 0
// when unknown.
int DosQueueHolder(const std::string& name);

// The session manager's side: false when no queue is open (the end is then dropped).
bool PostTermination(const TermElement& element);
// Several ends that came together, with one wake-up of the reader.
bool PostTerminations(const TermElement* batch, size_t count);
