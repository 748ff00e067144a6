// The lines that scrolled off a session's screen, as UTF-8 text, bounded: past its cap the
// oldest text is cut, whole lines at a time where lines are shorter than the cap, and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Scrollback {
 public:
  explicit Scrollback(size_t cap) : cap_(cap) {}

  // A row that left the screen, as text up to its last written cell; `continues` when it goes
  // on from the row pushed before it (a wrapped line), which it then joins.
  void Push(const std::string& row, bool continues);

  // The kept lines and then `screen` (lines that each end in "\n"), at most cap bytes, behind
  // one line that tells how many bytes were cut, when any were. `screenContinues` when the
  // screen's first line goes on from the last row pushed.
  std::string With(const std::string& screen, bool screenContinues) const;

 private:
  void CloseLine();

  size_t cap_;
  std::string text_;  // kept from start_ on; the last line stays open for rows that continue it
  size_t start_ = 0;
  bool lineOpen_ = false;
  uint64_t cut_ = 0;
};
