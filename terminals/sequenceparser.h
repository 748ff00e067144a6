// A program's output split as a VT500-series terminal's parser splits it: text and controls as
// they come, escape and control sequences whole at their final byte, strings whole at their end.
// Bytes of a sequence that turns out malformed go with it, never into the text; bytes outside a
// sequence always reach the text. Kept across Feed calls, so a sequence may be cut anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ControlSequence {
  char marker = 0;            // a private marker (< = > ?) before the parameters, or 0
  std::vector<int> params;    // every parameter and sub-parameter in order; -1 when left empty
  std::string separators;     // what stood after each parameter but the last (';' or ':')
  std::string intermediates;  // 0x20-0x2F
  char final = 0;             // 0x40-0x7E
  int Param(size_t i, int otherwise) const {
    return i < params.size() && params[i] >= 0 ? params[i] : otherwise;
  }
  std::string Text() const;  // the sequence as ESC [ ... final
};

class SequenceSink {
 public:
  virtual ~SequenceSink() = default;
  virtual void Print(const char* text, size_t size) = 0;  // text, UTF-8 as it came
  virtual void Execute(unsigned char control) = 0;        // a C0 control
  virtual void Escape(const std::string& intermediates, char final) = 0;
  virtual void Csi(const ControlSequence& sequence) = 0;
  virtual void Osc(const std::string& payload) = 0;  // not called for one too long to keep
};

// How many bytes from text on are printable ASCII (0x20 to 0x7E), eight at a time where it can.
size_t PlainAsciiPrefix(const char* text, size_t size);

class SequenceParser {
 public:
  static constexpr size_t kMostParams = 16;
  static constexpr int kLargestParam = 65535;
  static constexpr size_t kMostIntermediates = 4;
  static constexpr size_t kLongestOsc = 4096;

  explicit SequenceParser(SequenceSink& sink) : sink_(sink) {}
  void Feed(const char* data, size_t size);

 private:
  enum class State {
    kGround,
    kEscape,
    kEscapeIntermediate,
    kCsiEntry,
    kCsiParam,
    kCsiIntermediate,
    kCsiIgnore,
    kOscString,
    // A device control string, its parameters, intermediates and data alike: none is run here.
    kDcsString,
    kIgnoredString,  // SOS, PM and APC: nothing of them is shown
  };

  size_t Ground(const char* data, size_t size);
  size_t ParametersOnly(const char* data, size_t size);
  void Step(unsigned char c);
  void Clear();
  void Param(unsigned char c);

  SequenceSink& sink_;
  State state_ = State::kGround;
  bool heldLead_ = false;  // a 0xC2 at the end of the last piece, which may lead a C1 control
  // The sequence went past what is kept: an escape or string is dropped whole, a control
  // sequence's further parameters are left out.
  bool overflow_ = false;
  ControlSequence csi_;
  std::string osc_;
};
