/*
 * Packs three optional texts into one string and finds each by the lengths of those before it. A
 * text that is absent is told from one that is empty by a reserved length or, for the comment, a
 * flag. Get returns views into the string, which are no longer valid after the next Set.
 */
#include "queue/entryextras.h"

#include <stdexcept>

std::optional<std::string_view> EntryExtras::Get(Text which) const {
  std::string_view all = texts_;
  // An absent text takes no room: with macro "abc" and no AT time, the comment starts at 3.
  size_t macro = macroLength_ == kNoMacro ? 0 : macroLength_;
  size_t atTime = atTimeLength_ == kNoAtTime ? 0 : atTimeLength_;
  switch (which) {
    case kMacro:
      if (macroLength_ == kNoMacro)
        return std::nullopt;
      return all.substr(0, macro);
    case kAtTime:
      if (atTimeLength_ == kNoAtTime)
        return std::nullopt;
      return all.substr(macro, atTime);
    case kComment:
      if (!hasComment_)
        return std::nullopt;
      return all.substr(macro + atTime);
  }
  return std::nullopt;
}

void EntryExtras::Set(Text which, std::optional<std::string_view> text) {
  std::optional<std::string_view> parts[3] = {Get(kMacro), Get(kAtTime), Get(kComment)};
  parts[which] = text;
  // Both lengths are checked before any member changes, so a throw leaves the old texts in place.
  if (parts[kMacro] && parts[kMacro]->size() >= kNoMacro)
    throw std::length_error("EntryExtras macro");
  if (parts[kAtTime] && parts[kAtTime]->size() > kMaxAtTime)
    throw std::length_error("EntryExtras AT time");
  size_t size = 0;
  for (const auto& p : parts)
    size += p ? p->size() : 0;
  // The parts still point into texts_, so the new string is built apart and moved in last.
  std::string next;
  next.reserve(size);  // held for the whole run: no room to grow
  for (const auto& p : parts)
    if (p)
      next.append(*p);
  macroLength_ = parts[kMacro] ? static_cast<uint32_t>(parts[kMacro]->size()) : kNoMacro;
  atTimeLength_ = parts[kAtTime] ? static_cast<uint16_t>(parts[kAtTime]->size()) : kNoAtTime;
  hasComment_ = parts[kComment].has_value();
  texts_ = std::move(next);
}

bool EntryExtras::Empty() const {
  return macroLength_ == kNoMacro && atTimeLength_ == kNoAtTime && !hasComment_ && posX == 0 &&
         posY == 0 && sizeX == 0 && sizeY == 0 && checkStart == 0;
}
