#include "log/fatalexit.h"

#include <gtest/gtest.h>

namespace {

// The note names a folder, which can be long: the process that holds it still ends the note.
TEST(FatalNote, ALongFolderKeepsTheWholeNote) {
  std::string folder = "/run/user/1000/" + std::string(300, 'f');
  SetFatalNote("Another Tavrix runs in %s: process %d", folder.c_str(), 4242);
  EXPECT_EQ(FatalNote(), "Another Tavrix runs in " + folder + ": process 4242");
}

}  // namespace
