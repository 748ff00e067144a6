/*
 * Splits a byte stream into text, controls, escape and control sequences and OSC strings, and
 * hands each to the sink. Feed tries two fast paths in the ground state: Ground passes on
 * stretches of text, ParametersOnly a simple control sequence lying whole in the piece. What they
 * leave goes through Step, a state machine taking one byte at a time. The state, the flags and the
 * gathered parts outlive a call, so a sequence cut between pieces resumes in Step. Clear has to
 * run before a new sequence gathers anything, since Param and Step add to what is there.
 */
#include "terminals/sequenceparser.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr unsigned char kEsc = 0x1B, kCan = 0x18, kSub = 0x1A, kBel = 0x07;

bool IsIntermediate(unsigned char c) {
  return c >= 0x20 && c <= 0x2F;
}
bool IsCsiFinal(unsigned char c) {
  return c >= 0x40 && c <= 0x7E;
}
bool IsC1Tail(unsigned char c) {
  return c >= 0x80 && c <= 0x9F;
}

}  // namespace

size_t PlainAsciiPrefix(const char* text, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    uint64_t x;
    memcpy(&x, text + n, 8);
    // A byte below 0x20, or one of 0x7F and above, sets its high bit in either.
    uint64_t below = (x - kOnes * 0x20) & ~x & kHighs;
    // 0x7E + 1 = 0x7F leaves the high bit clear, 0x7F + 1 = 0x80 sets it. Or-ing x in catches
    // 0xFF, which wraps round.
    uint64_t above = ((x + kOnes * (0x7F - 0x7E)) | x) & kHighs;
    // A borrow or carry can spill into the next byte, but only out of a byte that ends the run
    // itself, so no word stops the loop wrongly. The loop below finds the exact byte.
    if (below | above)
      break;
  }
  while (n < size && static_cast<unsigned char>(text[n]) >= 0x20 &&
         static_cast<unsigned char>(text[n]) < 0x7F)
    ++n;
  return n;
}

std::string ControlSequence::Text() const {
  std::string text = "\x1b[";
  if (marker)
    text += marker;
  // Relies on separators being one shorter than params, as Param keeps it. Params {1, -1, 3} with
  // ";;" give "1;;3", so a value left empty stays empty.
  for (size_t i = 0; i < params.size(); ++i) {
    if (i > 0)
      text += separators[i - 1];
    if (params[i] >= 0)
      text += std::to_string(params[i]);
  }
  return text + intermediates + final;
}

// Keeps what the sequence held allocated for the next one.
void SequenceParser::Clear() {
  csi_.marker = 0;
  csi_.params.clear();
  csi_.separators.clear();
  csi_.intermediates.clear();
  csi_.final = 0;
  overflow_ = false;
  osc_.clear();
}

// Text up to the next control; the C1 controls written in UTF-8 (U+0080 to U+009F) are no text
// and are left out.
size_t SequenceParser::Ground(const char* data, size_t size) {
  size_t i = 0, from = 0;
  // The last piece ended in 0xC2. If this byte completes a C1 control, both go; if not, the lead
  // is printed alone, so one character can reach the sink in two Print calls. Feed calls with at
  // least one byte, so data[0] exists.
  if (heldLead_) {
    heldLead_ = false;
    if (IsC1Tail(static_cast<unsigned char>(data[0]))) {
      from = i = 1;
    } else {
      sink_.Print("\xc2", 1);
    }
  }
  while (i < size) {
    i += PlainAsciiPrefix(data + i, size - i);
    if (i == size)
      break;
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x20)
      break;
    // 0xC2 0x85 is U+0085 and is cut out; 0xC2 0xA9 is an ordinary character and stays. In UTF-8
    // 0xC2 is only a lead byte, so this cannot match inside another character.
    if (c == 0xC2) {
      if (i + 1 == size) {
        if (i > from)
          sink_.Print(data + from, i - from);
        heldLead_ = true;
        return size;
      }
      if (IsC1Tail(static_cast<unsigned char>(data[i + 1]))) {
        if (i > from)
          sink_.Print(data + from, i - from);
        i += 2;
        from = i;
        continue;
      }
    }
    ++i;
  }
  if (i > from)
    sink_.Print(data + from, i - from);
  return i;
}

void SequenceParser::Feed(const char* data, size_t size) {
  size_t i = 0;
  while (i < size) {
    if (state_ == State::kGround) {
      i += Ground(data + i, size - i);
      if (i == size)
        break;
      if (size_t taken = ParametersOnly(data + i, size - i)) {
        i += taken;
        continue;
      }
    }
    Step(static_cast<unsigned char>(data[i++]));
  }
}

// A control sequence of parameters and its final byte only (as colours are), whole in the
// piece at data: taken at once, as Step would take it a byte at a time; what it took, or 0.
size_t SequenceParser::ParametersOnly(const char* data, size_t size) {
  if (size < 3 || data[0] != kEsc || data[1] != '[')
    return 0;
  size_t end = 2;
  auto parameter = [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; };
  while (end < size && parameter(data[end]))
    ++end;
  // An unfinished sequence, or one with a marker such as ESC [ ? 25 h, is left whole to Step,
  // which can carry it over to the next piece. Nothing has been changed up to here.
  if (end == size || !IsCsiFinal(static_cast<unsigned char>(data[end])))
    return 0;
  Clear();
  for (size_t i = 2; i < end; ++i)
    Param(static_cast<unsigned char>(data[i]));
  csi_.final = data[end];
  sink_.Csi(csi_);
  return end + 1;
}

void SequenceParser::Param(unsigned char c) {
  std::vector<int>& params = csi_.params;
  if (params.empty())
    params.push_back(-1);
  if (overflow_)
    return;  // parameters past the most kept are left out
  if (c >= '0' && c <= '9') {
    int& p = params.back();
    // Clamping at each digit keeps the int from overflowing: the largest value before the clamp is
    // 65535 * 10 + 9 = 655359. So 70000 becomes 65535.
    p = std::min((p < 0 ? 0 : p) * 10 + (c - '0'), kLargestParam);
  } else if (params.size() == kMostParams) {
    // Set by the separator after the 16th parameter; without it, later digits would be added to
    // the 16th.
    overflow_ = true;
  } else {
    csi_.separators += static_cast<char>(c);
    // The separator opens the next parameter at once, so "1;" gives {1, -1}.
    params.push_back(-1);
  }
}

void SequenceParser::Step(unsigned char c) {
  // From every state: CAN and SUB cancel, ESC begins anew (and so ends a string).
  if (c == kCan || c == kSub) {
    state_ = State::kGround;
    sink_.Execute(c);
    return;
  }
  if (c == kEsc) {
    // The payload has to go out before Clear empties it. When the string ends in ESC \, the
    // backslash then reaches the sink as an escape of its own.
    if (state_ == State::kOscString && !overflow_)
      sink_.Osc(osc_);
    Clear();
    state_ = State::kEscape;
    return;
  }
  bool control = c < 0x20;
  switch (state_) {
    case State::kGround:
      if (control)
        sink_.Execute(c);
      else
        sink_.Print(reinterpret_cast<const char*>(&c), 1);
      return;

    case State::kEscape:
      // A control inside a sequence is executed at once and the sequence goes on after it.
      if (control) {
        sink_.Execute(c);
      } else if (IsIntermediate(c)) {
        csi_.intermediates += static_cast<char>(c);
        state_ = State::kEscapeIntermediate;
      } else if (c == '[') {
        state_ = State::kCsiEntry;
      } else if (c == ']') {
        state_ = State::kOscString;
      } else if (c == 'P') {
        state_ = State::kDcsString;
      } else if (c == 'X' || c == '^' || c == '_') {
        state_ = State::kIgnoredString;
      } else if (c >= 0x30 && c <= 0x7E) {
        state_ = State::kGround;
        sink_.Escape(std::string(), static_cast<char>(c));
      }
      return;

    case State::kEscapeIntermediate:
      if (control) {
        sink_.Execute(c);
      } else if (IsIntermediate(c)) {
        if (csi_.intermediates.size() == kMostIntermediates)
          overflow_ = true;
        else
          csi_.intermediates += static_cast<char>(c);
      } else if (c >= 0x30 && c <= 0x7E) {
        state_ = State::kGround;
        if (!overflow_)
          sink_.Escape(csi_.intermediates, static_cast<char>(c));
      }
      return;

    case State::kCsiEntry:
    case State::kCsiParam:
      if (control) {
        sink_.Execute(c);
      } else if ((c >= '0' && c <= '9') || c == ';' || c == ':') {
        Param(c);
        state_ = State::kCsiParam;
      } else if (c >= 0x3C && c <= 0x3F) {
        // A marker counts only as the first byte after ESC [. In ESC [ 1 ? h it comes too late,
        // and the sequence is dropped up to and including the h.
        if (state_ == State::kCsiEntry) {
          csi_.marker = static_cast<char>(c);
          state_ = State::kCsiParam;
        } else {
          state_ = State::kCsiIgnore;
        }
      } else if (IsIntermediate(c)) {
        csi_.intermediates += static_cast<char>(c);
        state_ = State::kCsiIntermediate;
      } else if (IsCsiFinal(c)) {
        state_ = State::kGround;
        csi_.final = static_cast<char>(c);
        sink_.Csi(csi_);
      }
      return;

    case State::kCsiIntermediate:
      if (control) {
        sink_.Execute(c);
      } else if (IsIntermediate(c)) {
        if (csi_.intermediates.size() == kMostIntermediates)
          state_ = State::kCsiIgnore;
        else
          csi_.intermediates += static_cast<char>(c);
      } else if (c >= 0x30 && c <= 0x3F) {
        state_ = State::kCsiIgnore;
      } else if (IsCsiFinal(c)) {
        state_ = State::kGround;
        csi_.final = static_cast<char>(c);
        sink_.Csi(csi_);
      }
      return;

    case State::kCsiIgnore:
      if (control)
        sink_.Execute(c);
      else if (IsCsiFinal(c))
        state_ = State::kGround;
      return;

    case State::kOscString:
      if (c == kBel) {
        state_ = State::kGround;
        if (!overflow_)
          sink_.Osc(osc_);
      } else if (!control && !overflow_) {
        // The 4097th byte marks the string as too long; it is then read to its end but not
        // delivered.
        if (osc_.size() == kLongestOsc)
          overflow_ = true;
        else
          osc_ += static_cast<char>(c);
      }
      return;

    case State::kDcsString:
    case State::kIgnoredString:
      return;  // until ST, CAN, SUB or another escape
  }
}
