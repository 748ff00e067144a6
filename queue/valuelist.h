// A time field's values: none (any value) or a list, possibly empty (a range written backwards,
// which nothing matches). A present list is one heap array whose first slot holds the count,
// where the original layout had its head node; an empty list points at a shared slot and none
// at nothing, so neither allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct TimeValue {
  uint16_t value;
  int16_t stopMark;  // 1 when written with a leading "!"
  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

class ValueList {
 public:
  // More values than a list may hold; the parser keeps far fewer.
  static constexpr size_t kMaxValues = UINT16_MAX;

  ValueList() = default;
  // A present list of the values; more than kMaxValues throws std::length_error.
  explicit ValueList(std::span<const TimeValue> values);
  ValueList(const ValueList& other);
  ValueList(ValueList&& other) noexcept : slots_(other.slots_) { other.slots_ = nullptr; }
  ValueList& operator=(ValueList other) noexcept {
    std::swap(slots_, other.slots_);
    return *this;
  }
  ~ValueList();

  bool has_value() const { return slots_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  size_t size() const { return slots_ ? slots_[0].value : 0; }
  bool empty() const { return size() == 0; }
  const TimeValue* begin() const { return slots_ ? slots_ + 1 : nullptr; }
  const TimeValue* end() const { return begin() + size(); }
  const TimeValue& operator[](size_t i) const { return slots_[i + 1]; }

  // Equal when both are none, or both present with the same values in the same order.
  friend bool operator==(const ValueList& a, const ValueList& b);

 private:
  const TimeValue* slots_ = nullptr;
};
