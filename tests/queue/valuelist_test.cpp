#include "queue/valuelist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Values = std::vector<TimeValue>;
// A field's values as the test writes them; none for a field of any value.
using Field = std::optional<Values>;

Field Of(const ValueList& list) {
  if (!list)
    return std::nullopt;
  return Values(list.begin(), list.end());
}

// The five fields share one array: setting, growing, emptying or clearing one must leave the
// others as they were, whichever lies before or after it.
TEST(TimeFieldsTest, EachFieldKeepsItsValuesWhileOthersChange) {
  const Values two = {{5, 0}, {7, 1}}, three = {{1, 0}, {2, 0}, {1, 0}};
  const struct {
    TimeFields::Field field;
    Field set;
    Field seen[TimeFields::kFieldCount];
  } steps[] = {
      {TimeFields::kHours, two, {{}, two, {}, {}, {}}},
      {TimeFields::kDow, Values{}, {{}, two, {}, {}, Values{}}},
      {TimeFields::kMinutes, three, {three, two, {}, {}, Values{}}},
      {TimeFields::kHours, three, {three, three, {}, {}, Values{}}},
      {TimeFields::kMonths, two, {three, three, {}, two, Values{}}},
      {TimeFields::kMinutes, std::nullopt, {{}, three, {}, two, Values{}}},
      {TimeFields::kHours, Values{}, {{}, Values{}, {}, two, Values{}}},
      {TimeFields::kMonths, std::nullopt, {{}, Values{}, {}, {}, Values{}}},
      {TimeFields::kHours, std::nullopt, {{}, {}, {}, {}, Values{}}},
      {TimeFields::kDow, std::nullopt, {{}, {}, {}, {}, {}}},
      {TimeFields::kDays, two, {{}, {}, two, {}, {}}},
  };
  TimeFields fields;
  int n = 0;
  for (const auto& s : steps) {
    ++n;
    if (s.set)
      fields.SetValues(s.field, std::span<const TimeValue>(*s.set));
    else
      fields.SetValues(s.field, std::nullopt);
    for (int f = 0; f < TimeFields::kFieldCount; ++f)
      EXPECT_EQ(Of(fields.Values(static_cast<TimeFields::Field>(f))), s.seen[f])
          << "step " << n << ", field " << f;
  }
}

TEST(TimeFieldsTest, EqualityWeighsPresenceValuesOrderAndMarks) {
  const struct {
    Field a, b;
    bool equal;
  } cases[] = {
      {std::nullopt, Values{}, false},  // any value is not "no value"
      {std::nullopt, std::nullopt, true},
      {Values{{1, 0}, {2, 0}}, Values{{2, 0}, {1, 0}}, false},
      {Values{{1, 0}}, Values{{1, 1}}, false},
      {Values{{1, 0}}, Values{{1, 0}, {1, 0}}, false},
      {Values{{1, 0}, {2, 1}}, Values{{1, 0}, {2, 1}}, true},
  };
  for (const auto& c : cases) {
    ValueList a = c.a ? ValueList(c.a->data(), c.a->size()) : ValueList();
    ValueList b = c.b ? ValueList(c.b->data(), c.b->size()) : ValueList();
    EXPECT_EQ(a == b, c.equal) << "case " << &c - cases;
  }
}

}  // namespace
