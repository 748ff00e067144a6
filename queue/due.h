// When a queue entry is due: the match the clock thread makes each minute, and the next local
// minute that match will accept. Both read only the entry's five value lists; a field without a
// list accepts every value, a day of the month and a day of the week given together must both
// hold, and a value outside a field's range never matches.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/clock.h"
#include "queue/queue.h"

// The Gregorian calendar repeats its dates and weekdays every 400 years, so any date and weekday
// that can meet at all meet within this span.
constexpr int kNextDueYears = 400;

// True when the list accepts the value (none accepts everything).
bool Accepts(const ValueList& list, uint16_t value);

// True when all five time fields of the entry accept the minute of now.
bool IsDue(const QueueEntry& entry, const DateTime& now);

// The first local minute at or after from (its seconds dropped) that IsDue accepts, with its
// weekday filled in; none when no such minute comes within kNextDueYears (31 April, 30 February,
// a field whose values can never match). Steps by month, day and hour where those do not match,
// so a yearly entry costs a few hundred steps, not a minute-by-minute walk.
std::optional<DateTime> NextDueMinute(const QueueEntry& entry, const DateTime& from);

// True when the hours field accepts every hour: such an entry keeps its rhythm in minutes that
// come again (a clock set back, the hour daylight saving time repeats).
bool RunsEveryHour(const QueueEntry& entry);

// Set by the clock while the current minute is one that comes again: the first local minute
// after the repeated span, before which entries that do not run every hour are not started.
void SetRepeatedSpanEnd(std::optional<DateTime> firstFresh);

// The next local minute at or after from at which the clock will start the entry: the next due
// minute, after the repeated span for an entry that does not run every hour.
std::optional<DateTime> NextRunMinute(const QueueEntry& entry, const DateTime& from);
