// SDL's keys as the PC's keyboard and BIOS would store them (see host/keyboard.h).
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host {

// The keystroke (scan code << 8 | ASCII) for a key pressed with the given modifiers (SDL_Keymod
// bits), or 0 when the BIOS stores none.
std::uint16_t pc_keystroke(SDL_Scancode key, std::uint16_t modifiers);

}  // namespace host
