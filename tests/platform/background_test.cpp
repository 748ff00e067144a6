/*
 * Starts real shell programs in the background and checks what the caller is told: the end through
 * a callback, a failed start through the return value and the error number.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>

#include "platform/sessions.h"
#include "tests/fixture.h"

namespace {

// The background program's end as the reaper tells it, its variables over Tavrix's own.
TEST(Background, EndIsToldWithTheGivenEnvironment) {
  struct Case {
    const char* script;
    uint16_t result;
  } cases[] = {
      {"exit 5", 5},
      {"kill -TERM $$", 128 + 15},
  };
  for (const Case& c : cases) {
    // Shared with the callback, so the promise lives on even if a failed assertion leaves the test
    // before the program ends.
    auto ended = std::make_shared<std::promise<uint16_t>>();
    // Exit code 99 means a wrong HOME or a lost PATH; otherwise the case's own script decides. An
    // end by signal 15 is told as 128 + 15 = 143.
    std::string script =
        std::string("[ \"$HOME\" = /elsewhere ] && [ -n \"$PATH\" ] || exit 99; ") + c.script;
    int error = -1;
    pid_t pid = DosStartBackground(
        {"/bin/sh", "-c", script}, {"HOME=/elsewhere"},
        [ended](uint16_t result) { ended->set_value(result); }, error);
    ASSERT_GT(pid, 0) << c.script;
    EXPECT_EQ(error, 0);
    auto told = ended->get_future();
    ASSERT_EQ(told.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.script;
    EXPECT_EQ(told.get(), c.result) << c.script;
  }
}

TEST(Background, AProgramThatCannotStartSaysWhy) {
  InTempDir dir;
  int error = 0;
  bool told = false;
  pid_t pid = DosStartBackground(
      {"/nonexistent/program"}, {}, [&](uint16_t) { told = true; }, error);
  EXPECT_EQ(pid, -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(told);
}

}  // namespace
