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

  // Where a follower has read to: counted from the run's first byte, so it stays valid while
  // the front is cut.
  struct Mark {
    uint64_t byte = 0;
    uint64_t line = 0;
  };
  // Where a follower starts: the kept text's start (with the line that tells what was cut
  // before it, as With has it, in head), or the last `lastLines` lines closed so far.
  Mark Start(int64_t lastLines, std::string& head) const;
  // The closed lines from mark on, at most max bytes (a longer line comes in parts), and moves
  // mark past them. Lines cut before they were read are counted in missed.
  std::string LinesFrom(Mark& mark, size_t max, uint64_t& missed) const;
  // What With gives after every closed line: the line still open and then `screen`.
  std::string Tail(const std::string& screen, bool screenContinues) const;
  // The lines closed so far, cut ones included: the number the open line has.
  uint64_t ClosedLines() const { return closedLines_; }
  // The last row pushed and those it was joined with, while a row may still continue it.
  bool OpenLine(std::string& text) const;

 private:
  void CloseLine();

  size_t cap_;
  std::string text_;  // kept from start_ on; the last line stays open for rows that continue it
  size_t start_ = 0;
  size_t closedEnd_ = 0;  // text_ up to here is whole lines
  bool lineOpen_ = false;
  uint64_t cut_ = 0;
  uint64_t cutLines_ = 0;  // line ends among the cut bytes
  uint64_t closedLines_ = 0;
  uint64_t erased_ = 0;  // bytes given back from text_'s front
};
