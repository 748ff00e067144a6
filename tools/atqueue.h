// tvxctl list --at: the ATQ reply (atpipe/atrequests.h) as a table or as JSON, one row per AT
// entry with its id, run date and time, state and program line. And what tvxctl at remembers of
// an AT line that went unanswered, so that a retry of the same job does not queue it twice.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The AT line's date word "MM/DD/YYY" (years from 1900) as YYYY-MM-DD; other text unchanged.
std::string IsoDate(const std::string& word);
// "H:MM" as "HH:MM"; any other text as it is.
std::string IsoTime(const std::string& word);

// The reply's records, up to and including its end.
std::string AtQueueTable(const std::vector<std::string>& replies);
std::string AtQueueJson(const std::vector<std::string>& replies);

// The ATQ reply's records, up to and including its end (tvxctl list --at and the retry check).
std::vector<std::string> AtQueueReplies();
// True when the reply lists an AT entry with the id.
bool AtQueueHolds(const std::vector<std::string>& replies, const std::string& id);

// AT lines sent without an answer, kept in the runtime folder ("unanswered-at"), one a line.
// A job is the same when its run date, run time and program line are: the entered-on words
// differ between a request and its retry.
void NoteUnansweredAt(const std::string& line);
std::optional<std::string> EarlierUnansweredAt(const std::string& line);
void ForgetUnansweredAt(const std::string& line);
