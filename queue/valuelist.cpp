/*
 * Packs the lists of the time fields into one array: first a slot per field with its value count,
 * or kAnyValue for a field without a list, then the values in field order. No array at all means
 * that no field has a list.
 */
#include "queue/valuelist.h"

#include <algorithm>
#include <stdexcept>

bool operator==(const ValueList& a, const ValueList& b) {
  return a.has_value() == b.has_value() && std::equal(a.begin(), a.end(), b.begin(), b.end());
}

ValueList TimeFields::Values(Field field) const {
  if (!slots_ || slots_[field].value == kAnyValue)
    return ValueList();
  size_t at = kFieldCount;
  // With 2 values in field 0 and no list in field 1, field 2 starts at kFieldCount + 2.
  for (size_t f = 0; f < field; ++f)
    at += slots_[f].value == kAnyValue ? 0 : slots_[f].value;
  return ValueList(&slots_[at], slots_[field].value);
}

void TimeFields::SetValues(Field field, std::optional<std::span<const TimeValue>> values) {
  if (values && values->size() > kMaxValues)
    throw std::length_error("TimeFields");
  ValueList lists[kFieldCount];
  size_t total = kFieldCount;
  bool anyPresent = false;
  for (int f = 0; f < kFieldCount; ++f) {
    lists[f] = f == field ? (values ? ValueList(values->data(), values->size()) : ValueList())
                          : Values(static_cast<Field>(f));
    total += lists[f].size();
    anyPresent = anyPresent || lists[f].has_value();
  }
  if (!anyPresent) {
    slots_.reset();
    return;
  }
  std::unique_ptr<TimeValue[]> next(new TimeValue[total]);
  TimeValue* out = &next[kFieldCount];
  for (size_t f = 0; f < kFieldCount; ++f) {
    next[f] = TimeValue{lists[f] ? static_cast<uint16_t>(lists[f].size()) : kAnyValue, 0};
    out = std::copy(lists[f].begin(), lists[f].end(), out);
  }
  // Only now may the old array go: until the copy above was done, lists still held views into it.
  slots_ = std::move(next);
}
