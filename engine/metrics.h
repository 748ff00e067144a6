// Metrics for a monitoring system that scrapes text files (Prometheus' text exposition format):
// per entry its last run's start, end, duration and return code, runs and failures counted
// since Tavrix started, and whether it runs (an AT job still once it has left the list: the
// latest hundred ended ones); for Tavrix whether it is paused, the sessions
// running and the entries. The file is rewritten whole after each start, end and change of
// state. A change only asks for a rewrite: a thread of its own builds the text under the
// process lock, once for a burst of changes, and writes it off the lock (work file, rename), so
// no start or end waits for it. Nothing is kept or written while no metrics file is set.
#pragma once

#include <cstdint>
#include <string>

struct QueueEntry;

// The file to keep; empty: none.
void SetMetricsFile(const std::string& path);

// A run (not a macro check) of the entry starts or ends now. Caller holds the lock.
void NoteRunStarted(const QueueEntry& entry);
void NoteRunEnded(const QueueEntry& entry, uint16_t rc);

// Asks the writer for a rewrite. Caller holds the lock.
void RefreshMetrics();

// The text for the lists as they stand. Caller holds the lock.
std::string MetricsText();

// Tests: forgets every entry's runs; waits until the latest text is written.
void ResetMetrics();
void WaitMetricsWritten();
