#include "queue/valuelist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Values = std::vector<TimeValue>;

Values Of(const ValueList& list) {
  return Values(list.begin(), list.end());
}

TEST(ValueListTest, CopiesOwnTheirValuesAndKeepNoneApartFromEmpty) {
  const Values values = {{5, 0}, {7, 1}, {5, 0}};
  const struct {
    const char* name;
    ValueList list;
    bool present;
    Values values;
  } cases[] = {
      {"none", ValueList(), false, {}},
      {"empty", ValueList(Values{}), true, {}},
      {"values", ValueList(values), true, values},
  };
  for (const auto& c : cases) {
    ValueList copy = c.list;
    ValueList assigned(Values{{1, 0}});
    assigned = copy;
    const ValueList* all[] = {&c.list, &copy, &assigned};
    for (const ValueList* l : all) {
      EXPECT_EQ(l->has_value(), c.present) << c.name;
      EXPECT_EQ(Of(*l), c.values) << c.name;
      EXPECT_EQ(*l, c.list) << c.name;
    }
    if (!c.values.empty()) {
      EXPECT_NE(copy.begin(), c.list.begin()) << c.name << ": a copy shares the values";
    }
    ValueList moved = std::move(copy);
    EXPECT_EQ(moved, c.list) << c.name;
    EXPECT_FALSE(copy.has_value()) << c.name;  // NOLINT: moved from is none
  }
}

TEST(ValueListTest, EqualityWeighsPresenceValuesOrderAndMarks) {
  const struct {
    Values a, b;
    bool aPresent, bPresent, equal;
  } cases[] = {
      {{}, {}, false, true, false},  // any value is not "no value"
      {{{1, 0}, {2, 0}}, {{2, 0}, {1, 0}}, true, true, false},
      {{{1, 0}}, {{1, 1}}, true, true, false},
      {{{1, 0}}, {{1, 0}, {1, 0}}, true, true, false},
      {{{1, 0}, {2, 1}}, {{1, 0}, {2, 1}}, true, true, true},
  };
  for (const auto& c : cases) {
    ValueList a = c.aPresent ? ValueList(c.a) : ValueList();
    ValueList b = c.bPresent ? ValueList(c.b) : ValueList();
    EXPECT_EQ(a == b, c.equal) << Of(a).size() << " vs " << Of(b).size();
  }
}

TEST(ValueListTest, AListSetOnAFieldThatHadNoneAndClearedAgain) {
  ValueList field;
  field = ValueList(Values{{30, 0}});
  ASSERT_TRUE(field.has_value());
  EXPECT_EQ(field.size(), 1u);
  EXPECT_EQ(field[0].value, 30);
  field = ValueList();
  EXPECT_FALSE(field.has_value());
  EXPECT_EQ(field.begin(), field.end());
}

}  // namespace
