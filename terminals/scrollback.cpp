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
  size_t nl = text.find('\n', from + need - 1);
  if (nl != std::string::npos)
    return nl + 1;
  size_t at = std::min(from + need, text.size());
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    ++at;
  return at;
}

std::string CutLine(uint64_t bytes) {
  return "[... " + std::to_string(bytes) + " bytes of earlier output cut ...]\n";
}

}  // namespace

void Scrollback::CloseLine() {
  if (!lineOpen_)
    return;
  size_t end = text_.find_last_not_of(' ');
  text_.erase(end == std::string::npos || end < start_ ? start_ : end + 1);
  text_ += '\n';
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
    start_ = at;
    if (start_ == text_.size())
      lineOpen_ = false;
  }
  if (start_ > cap_ / 4) {
    text_.erase(0, start_);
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
  size_t reserve = CutLine(UINT64_MAX).size() + screen.size();
  if (kept.size() + reserve > cap_) {
    size_t at = CutPoint(kept, 0, kept.size() + reserve - cap_);
    cut += at;
    kept.erase(0, at);
  }
  std::string text = (cut ? CutLine(cut) : std::string()) + kept + screen;
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0)
    text.pop_back();
  return text == "\n" ? std::string() : text;
}
