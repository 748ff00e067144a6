#include "platform/files.h"

#include <gtest/gtest.h>

#include "tests/fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& content, size_t max = SharedFile::kLinePiece) {
  WriteFile("f.txt", content);
  SharedFile f;
  EXPECT_TRUE(f.Open("f.txt", OpenMode::Read));
  std::vector<std::string> lines;
  std::string line;
  while (f.ReadLine(line, max)) lines.push_back(line);
  return lines;
}

TEST(Files, ReadsCrLfAndLf) {
  InTempDir dir;
  EXPECT_EQ(Lines("a\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Lines("\r\n\r\nx\r"), (std::vector<std::string>{"", "", "x\r"}));
  EXPECT_EQ(Lines(std::string("a\0b\n", 4)), (std::vector<std::string>{std::string("a\0b", 3)}));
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

TEST(Files, ExclusiveAndDenyWriteSharing) {
  InTempDir dir;
  WriteFile("f", "data");
  SharedFile a;
  ASSERT_TRUE(a.Open("f", OpenMode::Read, Share::DenyWrite));
  SharedFile b;
  EXPECT_TRUE(b.Open("f", OpenMode::Read, Share::DenyWrite));  // readers share
  SharedFile c;
  EXPECT_FALSE(c.Open("f", OpenMode::Write));  // a writer is refused...
  EXPECT_EQ(ReadFile("f"), "data");           // ...and the file is left whole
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

}  // namespace
