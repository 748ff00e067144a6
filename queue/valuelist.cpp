#include "queue/valuelist.h"

#include <algorithm>
#include <stdexcept>

namespace {

const TimeValue kNoValues[1] = {{0, 0}};

const TimeValue* Copy(std::span<const TimeValue> values) {
  if (values.empty())
    return kNoValues;
  if (values.size() > ValueList::kMaxValues)
    throw std::length_error("ValueList");
  TimeValue* slots = new TimeValue[values.size() + 1];
  slots[0] = TimeValue{static_cast<uint16_t>(values.size()), 0};
  std::copy(values.begin(), values.end(), slots + 1);
  return slots;
}

}  // namespace

ValueList::ValueList(std::span<const TimeValue> values) : slots_(Copy(values)) {}

ValueList::ValueList(const ValueList& other)
    : slots_(other.slots_ ? Copy(std::span(other.begin(), other.size())) : nullptr) {}

ValueList::~ValueList() {
  if (slots_ != kNoValues)
    delete[] slots_;
}

bool operator==(const ValueList& a, const ValueList& b) {
  return a.has_value() == b.has_value() && std::equal(a.begin(), a.end(), b.begin(), b.end());
}
