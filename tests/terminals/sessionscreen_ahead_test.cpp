// The screen's own way for plain text, line ends and colours against the terminal emulator
// taking every byte: whatever comes around the text and however the output is cut into reads,
// the screens are the same.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "terminals/sessionscreen.h"

namespace {

// Everything a viewer or the kept file can see of a screen: a line for each row's cells, the
// cursor, then the transcript and what the screen answered.
std::vector<std::string> Seen(SessionScreen& screen) {
  std::vector<std::string> seen;
  // The rows come first, so index r of the result is row r of the grid, and a mismatch in the
  // cells is reported before one in the cursor or the transcript that follows from it.
  for (int r = 0; r < SessionScreen::kRows; ++r) {
    std::ostringstream out;
    out << "row " << r << ": ";
    for (int c = 0; c < SessionScreen::kCols; ++c) {
      TermCell cell = screen.CellAt(r, c);
      // The dots keep neighbouring numbers apart: without them an index of 1 with red 12 would
      // read the same as an index of 11 with red 2. The casts make the stream print numbers where
      // a field is a byte-sized type, which would otherwise come out as a raw character.
      auto colour = [&](const TermColor& t) {
        out << int(t.kind) << '.' << int(t.index) << '.' << int(t.r) << '.' << int(t.g) << '.'
            << int(t.b) << ' ';
      };
      // The bar separates the text from the width, so a cell showing the digit 1 with width 1
      // reads "1|1" and cannot be taken for a cell showing "11".
      out << cell.text << '|' << int(cell.width);
      colour(cell.fg);
      colour(cell.bg);
      colour(cell.underlineColor);
      // The flags need no separator because each prints as one digit, 0 or 1; the underline is a
      // style number and comes last, before the semicolon that ends the cell.
      out << cell.bold << cell.dim << cell.italic << cell.blink << cell.reverse << cell.hidden
          << cell.strike << cell.overline << int(cell.underline) << ';';
    }
    seen.push_back(out.str());
  }
  TermCursor cursor = screen.Cursor();
  seen.push_back("cursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.col) +
                 (cursor.visible ? " shown" : " hidden"));
  // One entry per transcript line lets a mismatch name the line where the texts part, instead of
  // printing both transcripts whole.
  std::istringstream transcript(screen.Transcript());
  for (std::string line; std::getline(transcript, line);)
    seen.push_back("transcript: " + line);
  // Answers to queries such as \x1b[6n count as part of the result. FirstDifference calls this on
  // both screens of a pair after the same bytes, so both have had their answers taken equally
  // often.
  seen.push_back("answered: " + screen.TakeOutput());
  return seen;
}

// The first line where two screens differ, or nothing.
std::string FirstDifference(SessionScreen& got, SessionScreen& want) {
  // Both lists are made before anything is compared, so both screens are read in full even when
  // their first rows already differ.
  std::vector<std::string> a = Seen(got), b = Seen(want);
  // The loop runs to the longer list, so extra transcript lines on one side are a difference too.
  // With 30 entries against 31 and the first 29 equal, index 29 is compared as usual, and index 30
  // sets "(none)" against the entry left over if that one matched.
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    std::string x = i < a.size() ? a[i] : "(none)", y = i < b.size() ? b[i] : "(none)";
    if (x != y)
      return "\n got: " + x + "\nwant: " + y;
  }
  return std::string();
}

// The bytes fed through both ways, whole and in the same reads of random sizes; compared at
// each of `checks` points on the way.
void ExpectTheEmulatorsScreens(const std::string& bytes,
                               const std::string& name,
                               std::mt19937& random,
                               int checks = 1) {
  using Path = SessionScreen::TextPath;
  // Two pairs: within a pair both screens get the same bytes in the same calls, so the text path
  // is the only thing that can make them differ. All four live through all the checks, so state
  // left by one section is carried into the next.
  SessionScreen whole, pieces, wholeReference(Path::kThroughEmulator),
      piecesReference(Path::kThroughEmulator);
  size_t done = 0;
  for (int check = 1; check <= checks; ++check) {
    // Multiplying before dividing makes the last check end exactly at the last byte. For 100 bytes
    // and 8 checks the stops are 12, 25, 37, 50, 62, 75, 87 and 100; with one check the only stop
    // is the end.
    size_t to = bytes.size() * static_cast<size_t>(check) / static_cast<size_t>(checks);
    // With more than one check, "whole" means one call for each section between two stops, not one
    // call for the full input.
    whole.Feed(bytes.data() + done, to - done);
    wholeReference.Feed(bytes.data() + done, to - done);
    for (size_t at = done; at < to;) {
      // A read is 1 to 64 bytes, cut short at the stop: with 10 bytes left, a draw of 31 becomes
      // 10. It is at least 1, so the loop moves on, and it may end inside an escape sequence or a
      // UTF-8 character, which the next read must then finish.
      size_t n = std::min<size_t>(to - at, 1 + random() % 64);
      // The size is drawn once and used for both screens; a draw for each would compare different
      // cuts as well as different paths.
      pieces.Feed(bytes.data() + at, n);
      piecesReference.Feed(bytes.data() + at, n);
      at += n;
    }
    done = to;
    std::string difference = FirstDifference(whole, wholeReference);
    // A failed ASSERT returns from this helper only. The caller's loop goes on with its next case
    // or stream, which starts with new screens.
    ASSERT_EQ(difference, "") << name << ", fed whole, up to byte " << to;
    difference = FirstDifference(pieces, piecesReference);
    ASSERT_EQ(difference, "") << name << ", fed in pieces, up to byte " << to;
  }
}

// Both ends are included, and a range with from above to gives an empty string. With "\n" alone
// the cursor moves down but stays in its column, unless new line mode is on, so the lines step to
// the right; "\r\n" starts each at the left edge.
std::string NumberedLines(int from, int to, const std::string& end) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "line " + std::to_string(i) + end;
  return text;
}

// Runs of plain text take a shorter way into the grid than a byte at a time: whatever comes
// around them, the screen is the one that the same bytes make fed one at a time.
TEST(SessionScreenAhead, PlainRunsMakeTheScreenThatSingleBytesMake) {
  // Ten characters more than the 80 columns the cases are written for, so each such line wraps
  // once and leaves its last ten on the next row.
  const std::string row90 = std::string(90, 'x') + "\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lines that scroll", NumberedLines(1, 60, "\n")},
      {"long lines that wrap", row90 + row90 + std::string(160, 'y') + "z\r\n"},
      {"colours in a line", "plain \x1b[1;31mred and bold text\x1b[0m and plain again here\r\n"},
      {"every attribute in a line",
       "\x1b[2;3;5;8;9;53;4:3;58;5;1;38;2;1;2;3mall of them on a run\x1b[0m then plain again\r\n"},
      {"a run that ends at the last column", std::string(79, 'a') + "bcdefgh\r\n"},
      {"cursor moves into a run", "0123456789abcdef\x1b[1;5Hoverwrite this\x1b[3Cand more text"},
      {"insert mode", "0123456789abcdef\x1b[1;3H\x1b[4hinserted text here\x1b[4l"},
      {"line drawing set", "\x1b(0lqqqqqqqqqqqqk\x1b(B plain text again\r\n"},
      {"UK set", "\x1b(A#### pounds ####\x1b(B\r\n"},
      {"single shift", "\x1b*0\x1bNqqqqqqqqqqq\r\n"},
      {"origin mode", "\x1b[5;10r\x1b[?6h\x1b[2;3Hin the region, a longer text\x1b[?6l\x1b[r"},
      {"left and right margins", "\x1b[?69h\x1b[10;30sa text longer than the margins allow it"},
      {"double-width line", "\x1b#6a double-width line that is long enough to wrap\r\n"},
      {"combining mark after a run", "plain text e\xCC\x81 and more plain text\r\n"},
      {"wide characters overwritten",
       "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\r\x1b[Coverwritten text"},
      {"repeat after a run", "abcdefghijklmnop\x1b[5b|\r\n"},
      {"tabs and backspaces", "col\tcolumn two\tcolumn three\b\bXY and text\r\n"},
      {"protected cells", "\x1b[1\"qprotected text here\x1b[0\"q\r\x1b[?2K"},
      {"no automatic wrap", "\x1b[?7l" + std::string(100, 'n') + "\x1b[?7h\r\n"},
      {"alternate screen", "\x1b[?1049hfull screen text, long enough\x1b[?1049l\r\n"},
      {"a pending wrap before a run", std::string(80, 'p') + "after the wrap, more text"},
  };
  for (const auto& c : cases) {
    // The two screens differ in path and in cut at once: one call with all the bytes on the
    // default path, against the emulator fed a byte at a time.
    SessionScreen whole, single(SessionScreen::TextPath::kThroughEmulator);
    // The second copy starts from what the first left behind: the cursor's place, the text already
    // in the grid, and modes that a case never turns off, such as the left and right margins.
    std::string bytes = c.bytes + c.bytes;
    whole.Feed(bytes.data(), bytes.size());
    // Single bytes split each escape sequence and each multi-byte character at all its inner
    // positions.
    for (char b : bytes)
      single.Feed(&b, 1);
    EXPECT_EQ(FirstDifference(whole, single), "") << c.name;
  }
}

TEST(SessionScreenAhead, MakesTheScreenThatTheEmulatorMakes) {
  const std::string row90 = std::string(90, 'x') + "\r\n";
  const std::string full = NumberedLines(1, 30, "\r\n");  // the cursor on the last row
  // Filling the row exactly leaves the wrap pending: the cursor stays at the last column until
  // another character is printed. What follows, be it a line feed, a colour or a combining mark,
  // meets that state.
  const std::string row80 = std::string(80, 'e');
  // A setting shows only in what is printed after it, so the cases follow it with text. In
  // "regions out of bounds" each region is followed by 30 lines, which scroll under whatever
  // limits the sequence left; in "resets" the text after the full and the soft reset shows which
  // modes survived.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lines that scroll", NumberedLines(1, 60, "\n")},
      {"lines that scroll, with carriage returns", NumberedLines(1, 60, "\r\n")},
      {"long lines that wrap", row90 + row90 + std::string(160, 'y') + "z\r\n"},
      {"a line of the screen's width", row80 + "\r\n" + row80 + "next\r\n"},
      {"the screen's width, then a line feed alone", row80 + "\nafter" + full + row80 + "\nafter"},
      {"colours in a line", "plain \x1b[1;31mred and bold text\x1b[0m and plain again here\r\n"},
      {"every attribute in a line",
       "\x1b[2;3;5;8;9;53;4:3;58;5;1;38;2;1;2;3mall of them on a run\x1b[0m then plain again\r\n"},
      {"every attribute, a word each",
       "a \x1b[1mb\x1b[22m \x1b[2mc\x1b[22m \x1b[3md\x1b[23m \x1b[4me\x1b[24m \x1b[21mf\x1b[24m "
       "\x1b[4:3mg\x1b[4:0m \x1b[5mh\x1b[25m \x1b[7mi\x1b[27m \x1b[8mj\x1b[28m \x1b[9mk\x1b[29m "
       "\x1b[53ml\x1b[55m \x1b[31;42mm\x1b[39;49m \x1b[38;5;200;48;2;9;8;7mn\x1b[m "
       "\x1b[4;58;2;1;2;3mo\x1b[59;24m \x1b[95;105mp\x1b[0m q\r\n"},
      {"colours across a wrap", "\x1b[41;1m" + std::string(100, 'w') + "\x1b[0m\r\n"},
      {"a run that ends at the last column", std::string(79, 'a') + "bcdefgh\r\n"},
      {"cursor moves into a run", "0123456789abcdef\x1b[1;5Hoverwrite this\x1b[3Cand more text"},
      {"cursor moves after a run", "text\x1b[2A\x1b[5Cmore\x1b[B\x1b[10Dand\x1b[3Gx\x1b[d"},
      {"insert mode", "0123456789abcdef\x1b[1;3H\x1b[4hinserted text here\x1b[4l"},
      {"line drawing set", "\x1b(0lqqqqqqqqqqqqk\x1b(B plain text again\r\n"},
      {"UK set", "\x1b(A#### pounds ####\x1b(B\r\n"},
      {"single shift", "\x1b*0\x1bNqqqqqqqqqqq\r\n"},
      {"single shift, then a carriage return", "\x1b*0ab\x1bN\rqqqq text\r\n"},
      {"a character begun, then a line end", "abc\xC3\r\ndef\r\n\xE4\xB8\n\rghi"},
      {"origin mode", "\x1b[5;10r\x1b[?6h\x1b[2;3Hin the region, a longer text\x1b[?6l\x1b[r"},
      {"a scroll region", "\x1b[5;10r" + NumberedLines(1, 40, "\r\n") + "\x1b[r" + full},
      {"the cursor below the region", "\x1b[2;5r\x1b[20;1H" + NumberedLines(1, 12, "\n")},
      {"regions out of bounds", "\x1b[0;0r" + full + "\x1b[30;40r" + full + "\x1b[10;5r" + full +
                                    "\x1b[;12r" + full + "\x1b[3r" + full + "\x1b[3;3r" + full +
                                    "\x1b[2;99r" + full + "\x1b[1:20r" + full},
      {"new line mode", "\x1b[20ha\nb\nc\n" + row80 + "\n\x1b[20ld\ne\n"},
      {"left and right margins", "\x1b[?69h\x1b[10;30sa text longer than the margins allow it"},
      {"double-width line", "\x1b#6a double-width line that is long enough to wrap\r\n"},
      {"combining mark after a run", "plain text e\xCC\x81 and more plain text\r\n"},
      {"combining mark after a carriage return", "abc\r\xCC\x81 and\r\n"},
      {"combining mark after a line feed at the bottom", full + "abc\n\xCC\x81x\r\n"},
      {"combining mark at the last column", row80 + "\xCC\x81" + row80 + "\n\xCC\x81"},
      {"combining mark after colours", "abc\x1b[31m\xCC\x81\x1b[0mdef\r\n"},
      {"wide characters overwritten",
       "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\r\x1b[Coverwritten text"},
      {"a run then a wide character at the end", std::string(79, 'r') + "\xE4\xB8\xAD\r\n"},
      {"repeat after a run", "abcdefghijklmnop\x1b[5b|\r\nx\x1b[200b\r\n"},
      {"tabs and backspaces", "col\tcolumn two\tcolumn three\b\bXY and text\r\n"},
      {"protected cells", "\x1b[1\"qprotected text here\x1b[0\"q\r\x1b[?2K"},
      {"no automatic wrap", "\x1b[?7l" + std::string(100, 'n') + "\x1b[?7h\r\n"},
      {"no automatic wrap, a run at the last column", "\x1b[?7l\x1b[1;80Habc\x1b[?7h\r\n"},
      {"no automatic wrap, colours at the end",
       "\x1b[?7l" + std::string(78, 'n') + "\x1b[32mxyz\x1b[0m\r\nok\x1b[?7h" + row80 + "w"},
      {"alternate screen", "\x1b[?1049hfull screen text, long enough\x1b[?1049l\r\n"},
      {"the alternate screen with a wrap pending", row80 + "\x1b[?1049hx\x1b[?1049ly\r\n"},
      {"a pending wrap before a run", std::string(80, 'p') + "after the wrap, more text"},
      {"erase with the pen's background", "some text\x1b[44m\x1b[K\r\n\x1b[45mab\x1b[2J\x1b[m"},
      {"save and restore",
       "\x1b"
       "7saved text\x1b"
       "8over\r\n\x1b[sand\x1b[3;4Hx\x1b[uy\r\n"},
      {"reports of the cursor", "text\x1b[6n" + row80 + "\x1b[6n\r\nab\x1b[6n"},
      {"resets", "\x1b[?7l\x1b[20h\x1b[3;8r" + full +
                     "\x1b"
                     "c" +
                     full + "\x1b[?7l\x1b[20h" + "\x1b[2;4r\x1b[!p" + full + row90},
  };
  // The fixed seed repeats the same cuts on each run. One generator serves all the cases in turn,
  // so adding or changing a case also moves the cuts of those after it.
  std::mt19937 random(20270102);
  for (const auto& c : cases)
    ExpectTheEmulatorsScreens(c.bytes + c.bytes, c.name, random);
}

// Random output of the kinds a program prints, plain text among them most of all.
TEST(SessionScreenAhead, RandomOutputMakesTheEmulatorsScreen) {
  // This one generator picks the pieces and, inside the helper, the read sizes. The seed repeats a
  // run with the same standard library; another library may turn the same draws into other pieces,
  // as the standard leaves the method of discrete_distribution open.
  std::mt19937 random(20270103);
  // Gives 0 to n - 1, so n must not be 0. Parameters made from it include 0 and, for columns drawn
  // below 90, places past the right edge.
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  auto number = [&](size_t n) { return std::to_string(pick(n)); };
  auto word = [&] {
    std::string w(1 + pick(12), 'a');
    for (char& ch : w)
      ch = static_cast<char>('a' + pick(26));
    return w;
  };
  // A piece is found by its index, and the weights below are matched by position: a new kind needs
  // its weight at the same place. Pieces are joined with nothing between them, so an unfinished
  // one runs into whatever comes next.
  const std::vector<std::function<std::string()>> kinds = {
      word,
      [&] { return " " + word(); },
      [&] { return std::string(60 + pick(150), static_cast<char>('A' + pick(26))); },
      [] { return "\r\n"; },
      [] { return "\n"; },
      [] { return "\r"; },
      [&] { return "\x1b[" + number(2) + ";3" + number(8) + "m"; },
      [&] { return "\x1b[38;5;" + number(256) + "m"; },
      [&] { return "\x1b[48;2;" + number(256) + ";" + number(256) + ";1m"; },
      [&] { return "\x1b[4:" + number(6) + ";58;5;" + number(80) + "m"; },
      [] { return "\x1b[m"; },
      [&] { return "\x1b[" + number(30) + ";" + number(90) + "H"; },
      [&] { return "\x1b[" + number(28) + ";" + number(28) + "r"; },
      [] { return "\x1b[r"; },
      [&] { return pick(2) ? "\x1b[?7l" : "\x1b[?7h"; },
      [&] { return pick(2) ? "\x1b[20h" : "\x1b[20l"; },
      [&] {
        // The literal is split because a hex escape takes in all the hex digits after it: written
        // in one piece, \x1b7 would be a single number and not ESC followed by 7. The same holds
        // for the "c" of the full reset.
        return pick(2) ? "\x1b"
                         "7"
                       : "\x1b"
                         "8";
      },
      [&] { return pick(2) ? "\x1b(0" : "\x1b(B"; },
      [] { return "\x1b*0\x1bN"; },
      [&] {
        // The last two are incomplete by themselves: a combining mark that joins whatever was
        // printed before it, and the first byte of a two-byte character whose second may never
        // come.
        const char* const kText[] = {"\xC3\xA9", "\xE4\xB8\xAD", "e\xCC\x81", "\xCC\x81", "\xC3"};
        return std::string(kText[pick(5)]);
      },
      [&] { return "\x1b[" + number(3) + (pick(2) ? "K" : "J"); },
      [&] { return "\x1b[" + number(5) + "b"; },
      [&] { return std::string(1, "\b\t\x0b\x0c"[pick(4)]); },
      [&] { return "\x1b[" + number(4) + "ABCDLMPX@"[pick(9)]; },
      [&] { return std::string("\x1b") + "DME"[pick(3)]; },
      [] { return "\x1b[6n"; },
      [&] { return pick(2) ? "\x1b[?1049h" : "\x1b[?1049l"; },
      [&] {
        // Seven times in eight this is the soft reset, which leaves the text on the screen. The
        // full reset clears text and modes together, and with them any difference built up until
        // then.
        return pick(8) ? "\x1b[!p"
                       : "\x1b"
                         "c";
      },
      [] { return "\x7f"; },
      [&] { return pick(2) ? "\x1b]0;a title\x07" : "\x1b]10;?\x1b\\"; },
      [&] { return pick(2) ? "\x1b[?6h" : "\x1b[?6l"; },
      [&] { return pick(2) ? "\x1b[?69h\x1b[5;40s" : "\x1b[?69l"; },
      [&] { return pick(2) ? "\x1b#8" : "\x1b[4h\x1b[4l"; },
  };
  // Plain text, line ends and colours make most of the output, as in a flood.
  const std::vector<size_t> weights = {12, 12, 3, 8, 4, 2, 4, 2, 1, 1, 3, 1, 1, 1, 1, 1, 1,
                                       1,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The distribution yields indexes up to the number of weights less one. One weight too many
  // would read past the end of kinds; one too few would leave the last kind undrawn.
  ASSERT_EQ(weights.size(), kinds.size());
  // The weights sum to 74, so a bare word comes up 12 times in 74, about one piece in six, and a
  // kind of weight 1 about five times in a stream of 400.
  std::discrete_distribution<size_t> kind(weights.begin(), weights.end());
  for (int stream = 0; stream < 60; ++stream) {
    std::string bytes;
    for (int i = 0; i < 400; ++i)
      bytes += kinds[kind(random)]();
    // Eight stops catch a difference that later output would scroll away or overwrite, and narrow
    // it to an eighth of the stream. A stream that fails early draws fewer read sizes, so the
    // streams after it are not those of a passing run.
    ExpectTheEmulatorsScreens(bytes, "stream " + std::to_string(stream), random, 8);
  }
}

}  // namespace
