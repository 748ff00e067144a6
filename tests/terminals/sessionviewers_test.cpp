// Viewers of a real program on a real session terminal: an attached terminal that types to it
// and sees its screen, one that does not read for a while, and followers of its transcript.
#include "terminals/sessionviewers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "terminals/keptoutput.h"
#include "tests/fixture.h"
#include "tests/terminals/startedrun.h"

namespace {

constexpr int kRows = SessionScreen::kRows, kCols = SessionScreen::kCols;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything the socket carries until Tavrix closes it.
std::string ReadToEnd(int socket) {
  // Blocks until the other end is closed, so it is called after WaitForEnd. It then closes the
  // test's own end, and Client() must not be used again until the next Connect().
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = read(socket, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(socket);
  return text;
}

// A frame is one kind byte, the body's length in two bytes with the high one first, then the body:
// "25 80" goes out as the kind, 0, 5 and those five characters. Two bytes hold lengths up to
// 65535. MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
// the test program. A failed ASSERT leaves this helper, not the calling test.
void SendFrame(int socket, char kind, const std::string& body) {
  std::string frame{kind, static_cast<char>(body.size() >> 8),
                    static_cast<char>(body.size() & 0xFF)};
  frame += body;
  ASSERT_EQ(send(socket, frame.data(), frame.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size()));
}

// A cell never written and one written with a space look alike.
std::string Glyph(const TermCell& cell) {
  return cell.text == " " ? std::string() : cell.text;
}

// Counts line feeds, so an unfinished last line does not count: "a\nb" gives 1.
int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text)
    n += c == '\n';
  return n;
}

// Kept transcripts go to "out", a relative path, so they land in the test's temporary directory.
// TearDown puts the root back while dir still exists, since members are destroyed after it.
class SessionViewersTest : public testing::Test {
 protected:
  InTempDir dir;
  void SetUp() override { SetKeptOutputRoot("out"); }
  void TearDown() override { SetKeptOutputRoot(kKeptOutputRoot); }

  // The first socket goes to the viewer code, which closes it, even when it refuses the run. The
  // second is the test's, and the test must close it.
  int pair_[2] = {-1, -1};
  // Each call overwrites the pair, so a test that connects twice closes Client() before the second
  // call.
  int Connect() {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    return pair_[0];
  }
  int Client() const { return pair_[1]; }
};

TEST_F(SessionViewersTest, AnAttachedViewerTypesToTheProgramAndSeesItsScreen) {
  // The program sets application cursor keys and writes to the clipboard before anything is
  // attached. The viewer can therefore learn of the mode from the session's state alone. The
  // closing sleep keeps the session up while its screen is polled.
  Started s = StartShell(
      "printf '\\033[?1h\\033]52;c;aGk=\\007name? '; read name; echo \"hello $name\"; sleep 0.5",
      "job-1");
  ASSERT_TRUE(WaitForScreen(s.run, "name?"));
  ASSERT_TRUE(AttachViewer(s.run, Connect()));
  SendFrame(Client(), kViewerSize, "25 80");
  // Enter is sent as a carriage return, as a terminal sends it. The answer "hello Anna" is not
  // part of what is typed, so finding it proves that the program read the line.
  SendFrame(Client(), kViewerKeys, "Anna\r");
  ASSERT_TRUE(WaitForScreen(s.run, "hello Anna"));
  WaitForEnd(s);
  std::string drawn = ReadToEnd(Client());
  // A second SessionScreen plays the viewer's terminal: the drawn bytes are judged by what they
  // show, not by how they were written.
  SessionScreen viewer;
  viewer.Feed(drawn.data(), drawn.size());
  EXPECT_NE(viewer.ScreenText().find("name? Anna\nhello Anna"), std::string::npos)
      << viewer.ScreenText();
  EXPECT_TRUE(viewer.Modes().appCursorKeys);
  EXPECT_EQ(drawn.find("]52;"), std::string::npos) << "the clipboard write stayed inside";
}

TEST_F(SessionViewersTest, AViewerThatDoesNotReadSkipsToTheCurrentScreen) {
  // Far more output than the socket holds, then a screen that stays.
  Started s = StartShell("seq 1 400000; echo the end; sleep 1", "job-2");
  // Nothing reads the client's end until ReadToEnd below, so the socket fills while the numbers
  // still pass.
  ASSERT_TRUE(AttachViewer(s.run, Connect()));
  SendFrame(Client(), kViewerSize, "25 80");
  ASSERT_TRUE(WaitForScreen(s.run, "the end"));
  // Taken while the program sleeps after its last output, so this is the final screen. The cells
  // lie row by row: with 80 columns, row 1 column 0 is cell 80.
  RunSnapshot last;
  ASSERT_TRUE(SnapshotRun(s.run, last));
  WaitForEnd(s);
  std::string drawn = ReadToEnd(Client());
  SessionScreen viewer;
  viewer.Feed(drawn.data(), drawn.size());
  // Never dropped: it got the last screen, and much less than everything that passed.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c)
      ASSERT_EQ(Glyph(viewer.CellAt(r, c)), Glyph(last.cells[static_cast<size_t>(r * kCols + c)]))
          << r << "," << c;
  // The numbers and their line feeds alone come to 2,688,895 bytes, so staying under this limit
  // means that a good part was skipped.
  EXPECT_LT(drawn.size(), 1500000u);
}

TEST_F(SessionViewersTest, AFollowerGetsTheTranscriptAsTheRunKeepsIt) {
  Started s =
      StartShell("printf 'first\\nsecond\\n'; sleep 0.3; seq 1 100; printf 'last words'", "job-3");
  ASSERT_TRUE(WaitForScreen(s.run, "second"));
  // With -1 the follower also gets what was printed before it connected, here the two lines
  // already on the screen.
  ASSERT_TRUE(FollowTranscript(s.run, Connect(), -1));
  WaitForEnd(s);
  std::string followed = ReadToEnd(Client());
  // WaitForEnd has also waited for the kept runs, so the file is complete when it is read. The
  // comparison is byte for byte and includes "last words", which has no line end.
  std::vector<std::string> kept = KeptRuns("out", "job-3");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(followed, ReadFile(kept[0]));
}

// What arrives within a few seconds, or all there is by then.
std::string ReadFor(int socket, const std::string& until) {
  std::string text;
  char buffer[4096];
  pollfd p{socket, POLLIN, 0};
  // Just the polls that bring nothing count, so it gives up after 100 silent waits of 100 ms,
  // about ten seconds, and not while data keeps coming. A read may bring more than the awaited
  // text, and the callers' exact comparisons then show the surplus.
  for (int i = 0; i < 100 && text.find(until) == std::string::npos && poll(&p, 1, 100) >= 0;) {
    if (!(p.revents & POLLIN)) {
      ++i;
      continue;
    }
    ssize_t n = read(socket, buffer, sizeof buffer);
    if (n <= 0)
      break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

TEST_F(SessionViewersTest, AFollowerGetsEachLineOnceItIsFinished) {
  // A finished line, one the cursor is still on, and a screen cleared before any scrolled.
  Started s = StartShell(
      "echo first; printf '50%%\r'; while [ ! -e go ]; do sleep 0.05; done; printf '100%%\n';"
      "while [ ! -e go2 ]; do sleep 0.05; done; printf '\033[2J\033[H'; echo after the clear;"
      "while [ ! -e go3 ]; do sleep 0.05; done",
      "job-6");
  ASSERT_TRUE(FollowTranscript(s.run, Connect(), -1));
  EXPECT_EQ(ReadFor(Client(), "first\n"), "first\n")
      << "a finished line comes at once, the unfinished one later";
  std::ofstream("go").close();
  // The carriage return put the cursor back at the line's start, and "100%" covers all of "50%".
  // The follower gets the line as it stood when finished, with no trace of the earlier text.
  EXPECT_EQ(ReadFor(Client(), "100%\n"), "100%\n");
  std::ofstream("go2").close();
  EXPECT_EQ(ReadFor(Client(), "after the clear\n"), "after the clear\n")
      << "a line put where printed ones were cleared away is printed too";
  std::ofstream("go3").close();
  WaitForEnd(s);
  // The end of the run must not send again any line that was already delivered.
  EXPECT_EQ(ReadToEnd(Client()), "");
}

TEST_F(SessionViewersTest, AFollowerThatFallsBehindIsToldHowManyLinesItMissed) {
  // Twice the kept scrollback, read only after the end.
  const int total = 300000;
  Started s = StartShell("seq 1 " + std::to_string(total), "job-4");
  ASSERT_TRUE(FollowTranscript(s.run, Connect(), -1));
  WaitForEnd(s);
  std::string followed = ReadToEnd(Client());
  size_t note = followed.find(" lines missed ...]\n");
  ASSERT_NE(note, std::string::npos) << followed.substr(0, 200);
  // The note reads "[... N lines missed ...]". Its opening is five characters long, so the number
  // starts at from + 5 and ends where the found text begins.
  size_t from = followed.rfind("[... ", note);
  uint64_t missed = std::stoull(followed.substr(from + 5, note - from - 5));
  // The note is itself a line, hence the 1 taken off. If 200000 lines were missed, 100000 lines
  // and the note make 100001 line feeds, and 100001 - 1 + 200000 is the total. A second note would
  // upset the sum.
  EXPECT_EQ(static_cast<uint64_t>(CountLines(followed) - 1) + missed, static_cast<uint64_t>(total));
  EXPECT_EQ(followed.substr(followed.size() - 7), "300000\n");
}

TEST_F(SessionViewersTest, AFollowerCanStartNearTheEnd) {
  // The sleep lets the follower connect before "more" is printed. Later than that, the last two
  // lines would be 40 and more, and 39 would be absent.
  Started s = StartShell("seq 1 40; sleep 0.5; echo more", "job-5");
  ASSERT_TRUE(WaitForScreen(s.run, "40"));
  ASSERT_TRUE(FollowTranscript(s.run, Connect(), 2));
  WaitForEnd(s);
  std::string followed = ReadToEnd(Client());
  EXPECT_EQ(followed, "39\n40\nmore\n");
}

TEST_F(SessionViewersTest, NoViewerForAnUnknownRun) {
  EXPECT_FALSE(AttachViewer(987654, Connect()));
  char c;
  // A read of 0 is the end of the stream. Had the refused socket been left open, this read would
  // wait without end.
  EXPECT_EQ(read(Client(), &c, 1), 0) << "its socket is closed";
  close(Client());
  EXPECT_FALSE(FollowTranscript(987654, Connect(), -1));
  close(Client());
}

}  // namespace
