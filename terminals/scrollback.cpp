/*
 * Keeps the most recent text of a terminal in one string, bounded by a cap, and lets followers
 * read it line by line while the front is being cut. Push appends a row, closes the line before it
 * unless the row continues that line, and then moves start_ forward past what exceeds the cap.
 * With, Start, LinesFrom and Tail only read this state. A Mark holds erased_ plus an offset into
 * text_, so bytes removed from the front do not shift it. A follower calls Start once, LinesFrom
 * repeatedly, and Tail for what is not closed yet.
 */
#include "terminals/scrollback.h"

#include <algorithm>

namespace {

void TrimBlanks(std::string& s) {
  size_t end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
}

// Where to cut at least `need` bytes off text from `from`: after a line end, or inside a line
// too long to keep whole, at a character boundary.
size_t CutPoint(const std::string& text, size_t from, size_t need) {
  // need must be at least 1. The search starts at the last byte that has to go, so a line end
  // exactly there suffices: in "abc\ndef\n" both need 2 and need 4 cut 4 bytes.
  size_t nl = text.find('\n', from + need - 1);
  if (nl != std::string::npos)
    return nl + 1;
  size_t at = std::min(from + need, text.size());
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    ++at;
  return at;
}

// The text ends in one line end at most, and is empty when it holds nothing else.
void DropTrailingEmptyLines(std::string& text) {
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)
    text.pop_back();
  if (text == "\n")
    text.clear();
}

std::string CutLine(uint64_t bytes) {
  return "[... " + std::to_string(bytes) + " bytes of earlier output cut ...]\n";
}

}  // namespace

void Scrollback::CloseLine() {
  if (!lineOpen_)
    return;
  // The search stops at the previous line's '\n', so a row of blanks becomes an empty line and
  // earlier lines stay as they are.
  size_t end = text_.find_last_not_of(' ');
  text_.erase(end == std::string::npos || end < start_ ? start_ : end + 1);
  text_ += '\n';
  closedEnd_ = text_.size();
  ++closedLines_;
  lineOpen_ = false;
}

void Scrollback::Push(const std::string& row, bool continues) {
  if (!(continues && lineOpen_))
    CloseLine();
  // Room for the cap and the slack before the front is given back, reserved at once so that
  // doubling never takes twice the cap.
  size_t room = cap_ + cap_ / 4 + 4096;
  if (text_.capacity() < room && text_.size() > cap_ / 8)
    text_.reserve(room);
  text_ += row;
  lineOpen_ = true;
  size_t kept = text_.size() - start_;
  if (kept > cap_) {
    size_t at = CutPoint(text_, start_, kept - cap_);
    cut_ += at - start_;
    cutLines_ += static_cast<uint64_t>(std::count(text_.begin() + static_cast<long>(start_),
                                                  text_.begin() + static_cast<long>(at), '\n'));
    start_ = at;
    // A cut inside the open line passes closedEnd_, which must not lie before start_.
    closedEnd_ = std::max(closedEnd_, start_);
    if (start_ == text_.size())
      lineOpen_ = false;
  }
  if (start_ > cap_ / 4) {
    // Erasing only after a quarter of the cap has gathered saves moving the text on each Push.
    // With erased_ 1000 and start_ 300, the sum is 1300 before and after, so marks stay valid.
    text_.erase(0, start_);
    erased_ += start_;
    closedEnd_ -= start_;
    start_ = 0;
  }
}

std::string Scrollback::With(const std::string& screen, bool screenContinues) const {
  std::string kept = text_.substr(start_);
  if (lineOpen_ && !screenContinues) {
    TrimBlanks(kept);
    kept += '\n';
  }
  uint64_t cut = cut_;
  // Reserves the longest possible cut line, since its real length is known only after the cut.
  size_t reserve = CutLine(UINT64_MAX).size() + screen.size();
  if (kept.size() + reserve > cap_) {
    size_t at = CutPoint(kept, 0, kept.size() + reserve - cap_);
    cut += at;
    kept.erase(0, at);
  }
  std::string text = (cut ? CutLine(cut) : std::string()) + kept + screen;
  DropTrailingEmptyLines(text);
  return text;
}

Scrollback::Mark Scrollback::Start(int64_t lastLines, std::string& head) const {
  head.clear();
  Mark mark{erased_ + start_, cutLines_};
  if (lastLines < 0) {
    if (cut_)
      head = CutLine(cut_);
    return mark;
  }
  size_t at = closedEnd_;
  uint64_t line = closedLines_;
  // Back one line at a time: each ends at at - 1.
  for (int64_t n = 0; n < lastLines && at > start_; ++n) {
    // The byte at at - 1 is this line's own end, so the search begins one before it; with at 1 the
    // subtraction would wrap.
    size_t nl = at >= 2 ? text_.rfind('\n', at - 2) : std::string::npos;
    at = nl == std::string::npos || nl < start_ ? start_ : nl + 1;
    --line;
  }
  return Mark{erased_ + at, at == start_ ? cutLines_ : line};
}

std::string Scrollback::LinesFrom(Mark& mark, size_t max, uint64_t& missed) const {
  missed = 0;
  uint64_t keptStart = erased_ + start_;
  if (mark.byte < keptStart) {
    missed = cutLines_ - std::min(cutLines_, mark.line);
    mark = Mark{keptStart, cutLines_};
  }
  size_t from = static_cast<size_t>(mark.byte - erased_);
  if (from >= closedEnd_ || max == 0)
    return std::string();
  size_t take = closedEnd_ - from;
  if (take > max) {
    // Ends at the last whole line that fits: "ab\ncd\n" with max 4 gives 3 bytes.
    size_t nl = text_.rfind('\n', from + max - 1);
    take = nl == std::string::npos || nl < from ? max : nl + 1 - from;
  }
  std::string lines = text_.substr(from, take);
  mark.byte += take;
  mark.line += static_cast<uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
  return lines;
}

std::string Scrollback::Tail(const std::string& screen, bool screenContinues) const {
  std::string open = lineOpen_ ? text_.substr(std::max(closedEnd_, start_)) : std::string();
  if (lineOpen_ && !screenContinues) {
    TrimBlanks(open);
    open += '\n';
  }
  std::string text = open + screen;
  DropTrailingEmptyLines(text);
  return text;
}

bool Scrollback::OpenLine(std::string& text) const {
  text = lineOpen_ ? text_.substr(std::max(closedEnd_, start_)) : std::string();
  return lineOpen_;
}
