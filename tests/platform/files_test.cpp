#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& content, size_t max = SharedFile::kLinePiece) {
  WriteFile("f.txt", content);
  SharedFile f;
  EXPECT_TRUE(f.Open("f.txt", OpenMode::Read));
  std::vector<std::string> lines;
  std::string line;
  while (f.ReadLine(line, max))
    lines.push_back(line);
  return lines;
}

TEST(Files, ReadsCrLfLfAndLoneCr) {
  InTempDir dir;
  EXPECT_EQ(Lines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Lines("\r\n\r\nx\r"), (std::vector<std::string>{"", "", "x"}));
  // A file saved with CR only: every CR ends a line, and CR CR is an empty line between.
  EXPECT_EQ(Lines("a\rb\r\rc\r\nd"), (std::vector<std::string>{"a", "b", "", "c", "d"}));
  EXPECT_EQ(Lines(std::string(255, 'x') + "\ry\r"),
            (std::vector<std::string>{std::string(255, 'x'), "y"}));
  EXPECT_EQ(Lines(std::string("a\0b\n", 4)), (std::vector<std::string>{std::string("a\0b", 3)}));
}

TEST(Files, ATornLastLineIsCutOffOrEnded) {
  InTempDir dir;
  const std::string longWhole = std::string(5000, 'x') + "\r\n";
  auto cutAtLines = [](const std::string& text) { return text.rfind("@ ", 0) == 0; };
  struct {
    const char* name;
    std::string before, after;
    TornLine done;
  } cases[] = {
      {"empty", "", "", TornLine::kNone},
      {"whole lines", "a\r\nb\n", "a\r\nb\n", TornLine::kNone},
      {"lines ended by CR only", "a\rb\r", "a\rb\r", TornLine::kNone},
      {"cut between CR and LF", "a\r\nb\r", "a\r\nb\r", TornLine::kNone},
      {"a line cut in its text", "a\r\n@ 12/2", "a\r\n", TornLine::kCut},
      {"the only line, cut", "@ 1", "", TornLine::kCut},
      {"a cut line behind a long one", longWhole + "@ yz", longWhole, TornLine::kCut},
      {"other text is ended", "a\r\nremark", "a\r\nremark\r\n", TornLine::kEnded},
      {"no line end in the last 4 KiB is no torn line", "@ " + std::string(5000, 'x'),
       "@ " + std::string(5000, 'x'), TornLine::kNone},
  };
  for (const auto& c : cases) {
    WriteFile("f.txt", c.before);
    EXPECT_EQ(MendTornLine("f.txt", cutAtLines), c.done) << c.name;
    EXPECT_EQ(ReadFile("f.txt"), c.after) << c.name;
  }
  EXPECT_EQ(MendTornLine("missing.txt", cutAtLines), TornLine::kNone);
}

TEST(Files, LongLinesComeInPieces) {
  InTempDir dir;
  std::string l255(255, 'x'), l600(600, 'y');
  EXPECT_EQ(Lines(l255 + "\r\nz\r\n"), (std::vector<std::string>{l255, "z"}));
  auto pieces = Lines(l600 + "\r\nz\r\n");
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0], std::string(255, 'y'));
  EXPECT_EQ(pieces[2], std::string(90, 'y'));
  EXPECT_EQ(Lines(l600 + "\r\n", SharedFile::kWholeLine), (std::vector<std::string>{l600}));
}

// Only a file (or a link to one) is opened, in every mode, and nothing else blocks the open
// or is changed by it: a FIFO without a writer would hold a plain open for ever.
TEST(Files, OnlyFilesAreOpened) {
  InTempDir dir;
  WriteFile("file", "x\r\n");
  std::filesystem::create_symlink("file", "link");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("folder");
  std::filesystem::create_symlink("folder", "folderlink");
  std::filesystem::create_symlink("/dev/null", "device");
  std::filesystem::create_symlink("nowhere", "dangling");
  struct {
    const char* name;
    FileKind kind;
  } cases[] = {
      {"file", FileKind::Regular},      {"link", FileKind::Regular},
      {"fifo", FileKind::Fifo},         {"folder", FileKind::Folder},
      {"folderlink", FileKind::Folder}, {"device", FileKind::Device},
      {"dangling", FileKind::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileKindOf(c.name), c.kind);
    bool file = c.kind == FileKind::Regular;
    std::string bytes;
    EXPECT_EQ(FileReadFrom(c.name, 0, bytes) >= 0, file);
    for (OpenMode mode : {OpenMode::Read, OpenMode::ReadWrite, OpenMode::Append}) {
      SharedFile f;
      // Append makes a missing file, also at the end of a link.
      bool made = c.kind == FileKind::Missing && mode == OpenMode::Append;
      EXPECT_EQ(f.Open(c.name, mode), file || made) << static_cast<int>(mode);
    }
  }
  EXPECT_EQ(FileKindOf("nowhere"), FileKind::Regular);
  // Write would empty what it opens: only the file, not the device behind a link.
  SharedFile f;
  EXPECT_FALSE(f.Open("device", OpenMode::Write));
  EXPECT_FALSE(f.Open("fifo", OpenMode::Write));
  EXPECT_EQ(ReadFile("file"), "x\r\n");
  EXPECT_TRUE(f.Open("link", OpenMode::Write));
  f.Close();
  EXPECT_EQ(ReadFile("file"), "");
  EXPECT_TRUE(std::filesystem::is_symlink("link"));
  EXPECT_STREQ(FileKindText(FileKind::Fifo), "a FIFO");
  EXPECT_STREQ(FileKindText(FileKind::Folder), "a folder");
}

TEST(Files, ExclusiveAndDenyWriteSharing) {
  InTempDir dir;
  WriteFile("f", "data");
  SharedFile a;
  ASSERT_TRUE(a.Open("f", OpenMode::Read, Share::DenyWrite));
  SharedFile b;
  EXPECT_TRUE(b.Open("f", OpenMode::Read, Share::DenyWrite));  // readers share
  SharedFile c;
  EXPECT_FALSE(c.Open("f", OpenMode::Write));  // a writer is refused...
  EXPECT_EQ(ReadFile("f"), "data");            // ...and the file is left whole
  a.Close();
  b.Close();
  EXPECT_TRUE(c.Open("f", OpenMode::Append));
  SharedFile d;
  EXPECT_FALSE(d.Open("f", OpenMode::Read));
}

TEST(Files, WriteLineUsesCrLf) {
  InTempDir dir;
  SharedFile f;
  ASSERT_TRUE(f.Open("out", OpenMode::Write));
  f.WriteLine("one");
  f.WriteLine("");
  f.Close();
  EXPECT_EQ(ReadFile("out"), "one\r\n\r\n");
}

// A schedule kept elsewhere (a dotfiles folder) through a link, or a chain of them, relative or
// absolute: the rewrite replaces the file at the end of the chain, and every link stays.
TEST(Files, ReplaceThroughLinksKeepsTheLinks) {
  InTempDir dir;
  std::filesystem::create_directories("dots/deep");
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, what it points to
    std::string target;
  } cases[] = {
      {"plain", {}, "plain"},
      {"rel", {{"rel", "dots/deep/rel.dat"}}, "dots/deep/rel.dat"},
      {"chain", {{"chain", "dots/hop"}, {"dots/hop", "deep/chain.dat"}}, "dots/deep/chain.dat"},
      {"abs", {{"abs", dir.path() + "/dots/abs.dat"}}, dir.path() + "/dots/abs.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [link, to] : c.links)
      std::filesystem::create_symlink(to, link);
    WriteFile(c.target, "old\r\n");
    std::filesystem::permissions(
        c.target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(LinkTarget(c.name), c.target);
    std::string work = WorkFileFor(c.name, "work.tmp");
    EXPECT_EQ(std::filesystem::path(work).parent_path(),
              std::filesystem::path(c.target).parent_path());
    WriteFile(work, "new\r\n");
    ASSERT_TRUE(FileReplace(work, c.name));
    for (const auto& link : c.links)
      EXPECT_TRUE(std::filesystem::is_symlink(link.first));
    EXPECT_EQ(ReadFile(c.target), "new\r\n");
    EXPECT_FALSE(FileExists(work));
    EXPECT_EQ(std::filesystem::status(c.target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // A link whose file is not there yet names where it would be made; a loop names itself.
  std::filesystem::create_symlink("dots/later.dat", "later");
  EXPECT_EQ(LinkTarget("later"), "dots/later.dat");
  std::filesystem::create_symlink("loop2", "loop1");
  std::filesystem::create_symlink("loop1", "loop2");
  EXPECT_EQ(LinkTarget("loop1"), "loop1");
}

}  // namespace
