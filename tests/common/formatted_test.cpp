#include "common/formatted.h"

#include <gtest/gtest.h>

namespace {

// Around the stack buffer's 256 bytes: a text is never cut, whichever way it is made.
TEST(Formatted, ATextIsWholeWhateverItsLength) {
  const size_t lengths[] = {0, 1, 255, 256, 257, 5000};
  for (size_t length : lengths) {
    std::string field(length, 'x');
    EXPECT_EQ(Formatted("[%s] %d", field.c_str(), 42), "[" + field + "] 42") << length;
  }
  EXPECT_EQ(Formatted("%s", ""), "");
}

}  // namespace
