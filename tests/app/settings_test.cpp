/*
 * Checks that the colour scheme comes back from a 38-byte Tavrix.INI as it was saved, and that a
 * file of another length is not taken.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include "app/state.h"
#include "tests/fixture.h"

namespace {

TEST(Settings, RoundTripAndWrongLengths) {
  InTempDir dir;
  colorScheme = kDefaultScheme;
  colorScheme.text = 3;
  colorScheme.macroChk = 0x0102;
  SaveSettings();
  EXPECT_EQ(ReadFile("Tavrix.INI").size(), 38u);
  colorScheme = kMonoScheme;  // as after "/M": the file still wins
  LoadSettings();
  EXPECT_EQ(colorScheme.text, 3);
  EXPECT_EQ(colorScheme.macroChk, 0x0102);
  EXPECT_EQ(colorScheme.border, 8);
  for (size_t size : {0u, 37u, 39u, 76u}) {
    // Were such a file read, its bytes of 5 would show in text.
    WriteFile("Tavrix.INI", std::string(size, '\x05'));
    colorScheme = kMonoScheme;
    LoadSettings();
    EXPECT_EQ(colorScheme.text, 7) << size;
  }
  colorScheme = kDefaultScheme;
}

}  // namespace
