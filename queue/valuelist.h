// The five time fields of an entry. Each is none (any value) or a list of values, possibly
// empty (a range written backwards, which nothing matches). All five live in one heap array:
// its first five slots hold the fields' counts, where linked lists would have head nodes,
// and the values of the present fields follow in field order. An entry whose five fields are
// all none holds no array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

struct TimeValue {
  uint16_t value;
  int16_t stopMark;  // 1 when written with a leading "!"
  friend bool operator==(const TimeValue&, const TimeValue&) = default;
};

// One field's values, as a view into the array of its fields; valid until they change.
class ValueList {
 public:
  ValueList() = default;  // none
  ValueList(const TimeValue* values, size_t size)
      : values_(values), size_(static_cast<uint16_t>(size)), present_(true) {}

  bool has_value() const { return present_; }
  explicit operator bool() const { return present_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const TimeValue* begin() const { return values_; }
  const TimeValue* end() const { return values_ + size_; }
  const TimeValue& operator[](size_t i) const { return values_[i]; }

  // Equal when both are none, or both present with the same values in the same order.
  friend bool operator==(const ValueList& a, const ValueList& b);

 private:
  const TimeValue* values_ = nullptr;
  uint16_t size_ = 0;
  bool present_ = false;
};

class TimeFields {
 public:
  enum Field { kMinutes, kHours, kDays, kMonths, kDow, kFieldCount };
  // More values than a field may hold; the parser keeps far fewer.
  static constexpr size_t kMaxValues = UINT16_MAX - 1;

  ValueList Values(Field field) const;
  // values none: the field takes any value. More than kMaxValues throws std::length_error.
  void SetValues(Field field, std::optional<std::span<const TimeValue>> values);

 private:
  static constexpr uint16_t kAnyValue = UINT16_MAX;  // the count of a field that is none
  std::unique_ptr<TimeValue[]> slots_;
};
