// Every test runs in a fresh temporary directory, with the real clock and an empty screen, over
// the subsystems wired together as the program wires them.
#include <gtest/gtest.h>

#include "app/hooks.h"
#include "tests/fixture.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  RegisterHooks();
  // A forked child shares the test's directory, so an exit inside it leaves nothing behind.
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::AddGlobalTestEnvironment(new TempDirEnvironment);
  return RUN_ALL_TESTS();
}
