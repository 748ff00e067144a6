// Metrics for a monitoring system that scrapes text files (Prometheus' text exposition format),
// the metrics' consumer of the run events. Every entry's series are named by its stable key
// (label id, engine/entrykey.h) and its list, with its program; what changes on an edit (its
// number, its schedule) is told by tavrix_entry_info. Per entry: its last run's start, end,
// duration and return code, its last success, runs, failures (failed starts among them) and
// starts missed because it still ran, counted since Tavrix started; its state (one-hot), its
// expected code and its next due time; an AT job still once it has left the list (the latest
// hundred ended ones). For Tavrix: whether it is up, when it started and wrote the file, its
// build, whether it is paused, the sessions running, the entries and the failed notice
// commands. Label values are valid UTF-8 whatever the names hold.
//
// The file is rewritten whole after each event and change of state. A change only asks for a
// rewrite: a thread of its own takes what to tell under the process lock, once for a burst of
// changes, and makes the text and writes it off the lock (work file, rename), so no start or
// end waits for it. An
// orderly exit writes it a last time, Tavrix down and nothing running. Nothing is kept or
// written while no metrics file is set.
#pragma once

#include <string>

struct RunEvent;

// The file to keep; empty: none. A file that is set is written at once: after a crash nothing
// of the dead process stays told as running.
void SetMetricsFile(const std::string& path);

// The metrics' consumer of the run events. Caller holds the lock.
void NoteRunEvent(const RunEvent& event);

// Asks the writer for a rewrite. Caller holds the lock.
void RefreshMetrics();

// The text for the lists as they stand. Caller holds the lock.
std::string MetricsText();

// Tavrix ends: the file is written now, tavrix_up 0 and nothing running, and not again.
void WriteLastMetrics();

// A label value as the format has it: backslash, double quote and line feed escaped, a byte
// that is not UTF-8 written as U+FFFD.
std::string LabelValue(const std::string& value);

// Tests: forgets every entry's runs; waits until the latest text is written.
void ResetMetrics();
void WaitMetricsWritten();
