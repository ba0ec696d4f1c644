// Keys of the host's keyboard as the PC's keyboard and BIOS would store them.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host {

// The keystroke (scan code << 8 | ASCII) that the BIOS keyboard interrupt puts into the buffer
// for a key pressed with the given modifiers (SDL_Keymod bits), or 0 when it stores none: a
// modifier or lock key alone, or a combination outside the standard keystroke set. Keys are
// taken by position, as a PC without a keyboard driver reads them: the US layout.
std::uint16_t pc_keystroke(SDL_Scancode key, std::uint16_t modifiers);

}  // namespace host
