#include "terminals/keptoutput.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>

#include <sys/stat.h>

#include "tests/fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string RunName(int64_t epoch) {
  time_t t = static_cast<time_t>(epoch);
  std::tm local{};
  localtime_r(&t, &local);
  char name[64];
  strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S.txt", &local);
  return name;
}

std::vector<std::string> BaseNames(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  for (const auto& p : paths)
    names.push_back(fs::path(p).filename());
  return names;
}

TEST(KeptOutput, EntryFolderNames) {
  struct {
    std::string program, line, expected;
  } cases[] = {
      {"backup.sh", "", "backup.sh-811c9dc5"},  // the hash of nothing is FNV-1a's basis
      {"C:\\TOOLS\\SYNC.CMD", "a", "SYNC.CMD-e40c292c"},
      {"/usr/local/bin/run-me_2", "a", "run-me_2-e40c292c"},
      {"my prog$(x).sh", "a", "my_prog__x_.sh-e40c292c"},
      {"/opt/Jürgen.sh", "a", "J_rgen.sh-e40c292c"},
      {std::string(60, 'n'), "a", std::string(40, 'n') + "-e40c292c"},
      {"dir/", "a", "_-e40c292c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EntryFolderName(c.program, c.line), c.expected);
  // The same program on two schedule lines keeps two folders.
  EXPECT_NE(EntryFolderName("job", "08:00 job"), EntryFolderName("job", "09:00 job"));
}

TEST(KeptOutput, RunIsNamedByItsLocalStartTime) {
  InTempDir dir;
  int64_t start = LocalEpoch(2026, 12, 22, 8, 0, 5);
  ASSERT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", start, "hello\n"), 0);
  std::string path = std::string(kKeptOutputRoot) + "/job-00000001/2026-12-22_08-00-05.txt";
  EXPECT_EQ(ReadFile(path), "hello\n");
  EXPECT_EQ(KeptRuns(kKeptOutputRoot, "job-00000001"), std::vector<std::string>{path});
  // Runs that start in the same second keep apart, in order.
  ASSERT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", start, "again\n"), 0);
  ASSERT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", start, "third\n"), 0);
  EXPECT_EQ(BaseNames(KeptRuns(kKeptOutputRoot, "job-00000001")),
            (std::vector<std::string>{"2026-12-22_08-00-05_3.txt", "2026-12-22_08-00-05_2.txt",
                                      "2026-12-22_08-00-05.txt"}));
  EXPECT_EQ(ReadFile(KeptRuns(kKeptOutputRoot, "job-00000001")[0]), "third\n");
}

// A start time that names no file (past the year 9999) is told, not kept where nothing would
// list or trim it.
TEST(KeptOutput, AStartThatNamesNoFileIsRefused) {
  InTempDir dir;
  const int64_t year10000 = LocalEpoch(9999, 12, 31, 23, 59, 59) + 1;
  EXPECT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", year10000, "late\n"), EOVERFLOW);
  EXPECT_FALSE(fs::exists(kKeptOutputRoot));
}

TEST(KeptOutput, EmptyOutputLeavesNoFile) {
  InTempDir dir;
  EXPECT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", 0, ""), 0);
  EXPECT_FALSE(fs::exists(kKeptOutputRoot));
  EXPECT_TRUE(KeptRuns(kKeptOutputRoot, "job-00000001").empty());
}

TEST(KeptOutput, RotationKeepsTheLatestRunsOfThisEntryOnly) {
  InTempDir dir;
  const std::string root = "data/Tavrix.OUT";
  fs::create_directories("data");
  int64_t base = LocalEpoch(2026, 12, 22, 7, 0, 0);
  // Another entry's runs, and a file of the user's beside this entry's runs.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(KeepRun(root, "other-00000002", base + 60 * i, "o\n"), 0);
  fs::create_directories(root + "/job-00000001");
  WriteFile(root + "/job-00000001/notes.txt", "mine");
  // Fifteen runs, three of them sharing a second with the run before (…_2.txt, …_3.txt).
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    int64_t start = base + 60 * i;
    ASSERT_EQ(KeepRun(root, "job-00000001", start, "run " + std::to_string(i) + "\n"), 0);
    expected.insert(expected.begin(), "run " + std::to_string(i) + "\n");
    if (i == 10) {
      ASSERT_EQ(KeepRun(root, "job-00000001", start, "run 10b\n"), 0);
      ASSERT_EQ(KeepRun(root, "job-00000001", start, "run 10c\n"), 0);
      expected.insert(expected.begin(), "run 10b\n");
      expected.insert(expected.begin(), "run 10c\n");
    }
  }
  std::vector<std::string> runs = KeptRuns(root, "job-00000001");
  ASSERT_EQ(runs.size(), static_cast<size_t>(kKeptRuns));
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(ReadFile(runs[i]), expected[i]) << i;
  EXPECT_EQ(fs::path(runs[1]).filename(), "2026-12-22_07-10-00_3.txt");
  EXPECT_EQ(ReadFile(root + "/job-00000001/notes.txt"), "mine");
  EXPECT_EQ(KeptRuns(root, "other-00000002").size(), 3u);
  EXPECT_EQ(Names(root + "/job-00000001").size(), static_cast<size_t>(kKeptRuns) + 1);
}

TEST(KeptOutput, FailedWriteLeavesNothingBehind) {
  InTempDir dir;
  ASSERT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", 0, "small\n"), 0);
  {
    FileSizeLimit full(1000);
    EXPECT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", 100, std::string(5000, 'x')), EFBIG);
  }
  EXPECT_EQ(Names(std::string(kKeptOutputRoot) + "/job-00000001").size(), 1u);
  EXPECT_EQ(KeptRuns(kKeptOutputRoot, "job-00000001").size(), 1u);
}

TEST(KeptOutput, RefusesWhatIsNoFolderOfItsOwn) {
  InTempDir dir;
  WriteFile("plain", "x");
  EXPECT_EQ(KeepRun("plain", "job-00000001", 0, "t\n"), ENOTDIR);
  for (const char* folder : {"", ".", "..", "a/b"})
    EXPECT_EQ(KeepRun(kKeptOutputRoot, folder, 0, "t\n"), EINVAL) << folder;
  EXPECT_FALSE(fs::exists(kKeptOutputRoot));
}

// Every name and content under a folder, links as their targets.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    tree[e.path()] = e.is_symlink()        ? "-> " + fs::read_symlink(e.path()).string()
                     : e.is_regular_file() ? ReadFile(e.path())
                                           : "dir";
  return tree;
}

// Links planted in the kept output lead nowhere: a run is never written through one, pruning
// never removes what they lead to, and the links themselves stay.
TEST(KeptOutput, LinksInTheKeptOutputAreLeftAlone) {
  InTempDir dir;
  const int64_t base = LocalEpoch(2026, 12, 22, 7, 0, 0);
  fs::create_directories("other/sub");
  for (int i = 0; i < 12; ++i)  // files with run names, which pruning would take
    WriteFile("other/" + RunName(base + 60 * i), "theirs " + std::to_string(i));
  WriteFile("other/sub/deep.txt", "deep");
  WriteFile("victim.txt", "victim");
  auto before = Tree("other");

  struct {
    const char* name;
    std::string root, folder;
    void (*plant)();
    int result;
    bool passesLink;  // a run kept beside a link in its file's place tells so
  } cases[] = {
      {"folder is a link", "Tavrix.OUT", "job-00000001",
       [] {
         fs::create_directories("Tavrix.OUT");
         fs::create_directory_symlink("../other", "Tavrix.OUT/job-00000001");
       },
       ELOOP, false},
      {"root is a link", "out2", "job-00000001",
       [] { fs::create_directory_symlink("other", "out2"); }, ELOOP, false},
      {"run names are links", "Tavrix.OUT", "job-00000002",
       [] {
         fs::create_directories("Tavrix.OUT/job-00000002");
         for (int i = 0; i < 12; ++i)
           fs::create_symlink(
               "../../victim.txt",
               "Tavrix.OUT/job-00000002/" + RunName(LocalEpoch(2026, 12, 22, 7, 0, 0) + 60 * i));
       },
       0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    for (int i = 0; i < 12; ++i) {
      KeptRunNotes notes;
      notes.passedLink = !c.passesLink;
      EXPECT_EQ(KeepRun(c.root, c.folder, base + 60 * i, "ours\n", &notes), c.result);
      EXPECT_EQ(notes.passedLink, c.passesLink);
    }
    EXPECT_EQ(Tree("other"), before);
    EXPECT_EQ(ReadFile("victim.txt"), "victim");
    if (c.result != 0) {
      EXPECT_TRUE(KeptRuns(c.root, c.folder).empty());
    }
  }
  // The links of the last case stay, and its runs went beside them under the next names.
  std::vector<std::string> runs = KeptRuns("Tavrix.OUT", "job-00000002");
  ASSERT_EQ(runs.size(), static_cast<size_t>(kKeptRuns));
  EXPECT_EQ(fs::path(runs[0]).filename(), "2026-12-22_07-11-00_2.txt");
  EXPECT_EQ(Names("Tavrix.OUT/job-00000002").size(), 12u + kKeptRuns);
}

// Job output often holds secrets: the root and the folders are the user's alone, and so are the
// run files, under any umask; a folder made open before is closed when next written.
TEST(KeptOutput, KeptOutputIsPrivate) {
  InTempDir dir;
  mode_t old = umask(022);
  fs::create_directories("Tavrix.OUT/job-00000001");
  fs::permissions("Tavrix.OUT", fs::perms(0755));
  fs::permissions("Tavrix.OUT/job-00000001", fs::perms(0777));
  EXPECT_EQ(KeepRun(kKeptOutputRoot, "job-00000001", 0, "secret\n"), 0);
  EXPECT_EQ(KeepRun(kKeptOutputRoot, "job-00000002", 0, "secret\n"), 0);
  umask(old);
  auto mode = [](const std::string& path) {
    return fs::status(path).permissions() & fs::perms::all;
  };
  EXPECT_EQ(mode("Tavrix.OUT"), fs::perms(0700));
  for (const char* folder : {"job-00000001", "job-00000002"}) {
    EXPECT_EQ(mode(std::string("Tavrix.OUT/") + folder), fs::perms(0700)) << folder;
    std::vector<std::string> runs = KeptRuns(kKeptOutputRoot, folder);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(mode(runs[0]), fs::perms(0600)) << folder;
  }
}

}  // namespace
