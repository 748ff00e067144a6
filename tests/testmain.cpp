// Every test runs in a fresh temporary directory, with the real clock and an empty screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/fixture.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new TempDirEnvironment);
  return RUN_ALL_TESTS();
}
