// What most queue entries leave empty, held together behind one pointer of the entry. The three
// texts share one buffer, the macro first, then the AT time, then the comment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class EntryExtras {
 public:
  enum Text { kMacro, kAtTime, kComment };
  // An AT time holds far fewer; a longer one throws std::length_error.
  static constexpr size_t kMaxAtTime = UINT16_MAX - 1;

  std::optional<std::string_view> Get(Text which) const;
  void Set(Text which, std::optional<std::string_view> text);

  int16_t posX = 0, posY = 0, sizeX = 0, sizeY = 0;
  int64_t checkStart = 0;  // seconds since the epoch when its latest macro check started; 0 never

  bool Empty() const;

 private:
  static constexpr uint32_t kNoMacro = UINT32_MAX;
  static constexpr uint16_t kNoAtTime = UINT16_MAX;

  std::string texts_;
  uint32_t macroLength_ = kNoMacro;
  uint16_t atTimeLength_ = kNoAtTime;
  bool hasComment_ = false;
};
