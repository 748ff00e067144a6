// What the moving keys of the views do: Up and Down one row, PgUp and PgDn a page, Home and End
// to the first and the last place.
#pragma once

#include <algorithm>
#include <optional>

#include "platform/scancodes.h"

// Where scan moves position within 0..last (a page of page rows); none when scan moves nothing.
inline std::optional<int> MovedTo(int scan, int position, int page, int last) {
  switch (scan) {
    case kUp:
      --position;
      break;
    case kDown:
      ++position;
      break;
    case kPgUp:
      position -= page;
      break;
    case kPgDn:
      position += page;
      break;
    case kHome:
      position = 0;
      break;
    case kEnd:
      position = last;
      break;
    default:
      return std::nullopt;
  }
  return std::clamp(position, 0, std::max(last, 0));
}
