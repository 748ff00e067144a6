// tvxctl list: the LIST reply's records as a table or as JSON. The only thing worked out here
// is the time left, from the two local times the server sent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Seconds from now ("YYYY-MM-DD HH:MM:SS") to due ("YYYY-MM-DD HH:MM"); none when either does
// not read as such a time.
std::optional<int64_t> SecondsLeft(const std::string& now, const std::string& due);
// "in 3h 12m", "in 2d 0h 5m", "in 1m" (whole minutes, rounded up); "never" without a due time.
std::string TimeLeft(const std::string& now, const std::string& due);

// What tvxctl info and list print last while Tavrix is paused.
constexpr const char* kPausedLine = "Tavrix is paused: nothing starts until 'tvxctl resume'\n";

// The word of an entry's state number, "?" for none (tvxctl info and list).
const char* StateName(int state);

// The reply's messages up to and including the end record, as the text to print. While Tavrix
// is paused (the reply says so) no time is left to any entry: the table says so, and each JSON
// object has "paused": true and "timeLeft": "paused".
std::string ListTable(std::span<const std::string_view> replies);
std::string ListJson(std::span<const std::string_view> replies);
std::string ListTable(const std::vector<std::string>& replies);
std::string ListJson(const std::vector<std::string>& replies);
