// Pop-up screens: one thread at a time gets a screen of its own over the main one. Other threads
// keep writing beneath it; their key reads wait until the pop-up has ended.
#pragma once

#include <cstdint>

constexpr uint16_t VP_NOWAIT = 0x0001;
constexpr uint16_t VP_OPAQUE = 0x0000;
constexpr uint16_t VP_TRANSPARENT = 0x0002;
constexpr uint16_t ERROR_VIO_EXISTING_POPUP = 405;

// 0, or ERROR_VIO_EXISTING_POPUP when another thread has one up. Transparent keeps what the
// screen shows; opaque starts from a blank screen.
uint16_t VioPopUp(uint16_t waitFlags);
uint16_t VioEndPopUp();

// Takes down whatever pop-up is up, whoever owns it (the process is ending).
void VioDropPopUp();

// True when a pop-up of another thread is up.
bool PopUpBlocksOthers();
