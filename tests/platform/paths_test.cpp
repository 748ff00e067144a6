/*
 * Checks how paths are taken apart, turned into host form, made absolute and searched for, how a
 * file's content decides its program type, and how a line is split into words. The search and type
 * tests first create their files in a temporary directory and then ask about them by relative
 * name.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include "platform/sessions.h"
#include "tests/fixture.h"

namespace {

TEST(Paths, SplitPath) {
  struct Case {
    const char* word;
    PathParts parts;
  } cases[] = {
      {"C:\\UTIL\\X.CMD", {"C:", "\\UTIL\\", "X", ".CMD"}},
      {"X", {"", "", "X", ""}},
      {"a/b.c/d", {"", "a/b.c/", "d", ""}},
      {"C:X.EXE", {"C:", "", "X", ".EXE"}},
      {"\\x.tar.gz", {"", "\\", "x.tar", ".gz"}},
  };
  // The extension starts at the last dot of the last part: x.tar.gz gives .gz, while the dot in
  // a/b.c/d stays in the folder.
  for (const auto& c : cases) {
    PathParts p = SplitPath(c.word);
    EXPECT_EQ(p.drive, c.parts.drive) << c.word;
    EXPECT_EQ(p.dir, c.parts.dir) << c.word;
    EXPECT_EQ(p.name, c.parts.name) << c.word;
    EXPECT_EQ(p.ext, c.parts.ext) << c.word;
  }
  EXPECT_EQ(ToHostPath("C:\\usr\\bin\\env"), "/usr/bin/env");
  EXPECT_EQ(ToHostPath("sub\\x.sh"), "sub/x.sh");
}

TEST(Paths, FileNameAndAbsolutePath) {
  for (auto [word, name] :
       {std::pair{"C:\\UTIL\\X.CMD", "X.CMD"}, {"a/b\\c", "c"}, {"plain", "plain"}, {"dir/", ""}})
    EXPECT_EQ(FileNameOf(word), name) << word;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(AbsolutePath("/etc/x"), "/etc/x");
  EXPECT_EQ(AbsolutePath("kept/run.txt"), std::string(cwd) + "/kept/run.txt");
  EXPECT_EQ(AbsolutePath(""), cwd);
}

TEST(Paths, OnlyDriveCIsThere) {
  // Drives count from 1 for A, so 3 is C.
  EXPECT_EQ(DosQueryCurrentDisk(), 3);
  EXPECT_EQ(DosSetDefaultDisk(3), 0);
  EXPECT_NE(DosSetDefaultDisk(4), 0);
}

TEST(Paths, SearchCurrentDirectoryThenPath) {
  InTempDir dir;
  std::filesystem::create_directory("bin");
  MakeExecutable("bin/tool", "#!/bin/sh\n");
  MakeExecutable("here", "#!/bin/sh\n");
  // A copy, since setenv may invalidate what getenv returned; PATH belongs to the whole process
  // and is put back at the end.
  std::string oldPath = getenv("PATH");
  setenv("PATH", (dir.path() + "/bin").c_str(), 1);
  EXPECT_EQ(SearchPath("here"), "here");
  EXPECT_EQ(SearchPath("tool"), dir.path() + "/bin/tool");
  EXPECT_EQ(SearchPath("missing"), "");
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(Paths, AppType) {
  InTempDir dir;
  WriteFile("elf",
            "\x7f"
            "ELF");
  WriteFile("sh", "#!/bin/sh");
  WriteFile("dos", std::string("MZ") + std::string(62, '\0'));
  // The four bytes at offset 60 (2 + 58) tell, low byte first, where the new header starts: 0x40,
  // or 64, just behind them, where PE stands.
  std::string pe =
      std::string("MZ") + std::string(58, '\0') + std::string("\x40\0\0\0", 4) + "PE\0\0";
  WriteFile("pe", pe);
  WriteFile("txt", "hello");
  uint32_t flags = 0;
  EXPECT_EQ(DosQueryAppType("elf", flags), 0);
  EXPECT_EQ(flags, FAPPTYP_WINDOWCOMPAT_32);
  EXPECT_EQ(DosQueryAppType("sh", flags), 0);
  EXPECT_EQ(flags, FAPPTYP_WINDOWCOMPAT_32);
  EXPECT_EQ(DosQueryAppType("dos", flags), 0);
  EXPECT_EQ(flags, FAPPTYP_DOS);
  EXPECT_NE(DosQueryAppType("pe", flags), 0);
  // A refused file must also clear the flags, which still held FAPPTYP_DOS from the call before.
  EXPECT_EQ(flags, 0u);
  EXPECT_NE(DosQueryAppType("txt", flags), 0);
  EXPECT_NE(DosQueryAppType("missing", flags), 0);
}

TEST(Sessions, SplitInputs) {
  EXPECT_EQ(SplitInputs(" "), std::vector<std::string>{});
  EXPECT_EQ(SplitInputs("a  b"), (std::vector<std::string>{"a", "b"}));
  // Quotes keep blanks but do not bound a word, so the quoted part joins the c before it.
  EXPECT_EQ(SplitInputs("\"a b\" c\"d e\""), (std::vector<std::string>{"a b", "cd e"}));
  EXPECT_EQ(SplitInputs("\"\""), (std::vector<std::string>{""}));
}

}  // namespace
