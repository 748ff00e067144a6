/*
 * Lends the shared screen state's one pop-up layer to a single thread, known by its id, and
 * redraws after each change.
 */
#include "platform/popup.h"

#include <thread>

#include "platform/critsec.h"
#include "platform/keyboard.h"
#include "platform/screen_internal.h"

uint16_t VioPopUp(uint16_t waitFlags) {
  CritSec lock;
  ScreenState& s = ScreenInternals();
  // The owner's own second call is refused too.
  if (s.popupActive)
    return ERROR_VIO_EXISTING_POPUP;
  for (auto& row : s.popup)
    row.fill(Cell{});
  s.popupTransparent = (waitFlags & VP_TRANSPARENT) != 0;
  // Opaque marks every cell as written, so its blanks hide the screen; transparent marks none.
  for (auto& row : s.popupWritten)
    row.fill(!s.popupTransparent);
  // The owner is set before the flag, because PopUpBlocksOthers reads both without the lock.
  s.popupOwner = std::this_thread::get_id();
  s.popupActive = true;
  ScreenUpdate();
  return 0;
}

uint16_t VioEndPopUp() {
  {
    CritSec lock;
    ScreenState& s = ScreenInternals();
    if (!s.popupActive || s.popupOwner.load() != std::this_thread::get_id())
      return 1;
    s.popupActive = false;
    s.popupOwner = std::thread::id{};
    ScreenUpdate();
  }
  KbdPopUpChanged();
  return 0;
}

void VioDropPopUp() {
  CritSec lock;
  ScreenState& s = ScreenInternals();
  s.popupActive = false;
  s.popupOwner = std::thread::id{};
  ScreenUpdate();
}

bool PopUpBlocksOthers() {
  ScreenState& s = ScreenInternals();
  return s.popupActive && s.popupOwner.load() != std::this_thread::get_id();
}
