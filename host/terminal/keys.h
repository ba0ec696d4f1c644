// Keys as a terminal in raw mode sends them, turned into the PC's keystrokes (scan code << 8 |
// ASCII), as the BIOS would store them for a US keyboard.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace host::terminal {

// The keystrokes of what one read of standard input gave: characters (Ctrl with a letter as its
// control character), the escape sequences of the cursor keys, Home, End, Insert, Delete, the
// page keys and F1-F10, Alt with a character as Esc before it, and Esc alone. A character beyond
// ASCII (UTF-8, or a code page 437 byte from a board's terminal) is stored as the BIOS stores one
// typed with Alt and the keypad: scan code 0 with its code page 437 code, or '?' where it has
// none. A sequence not known still makes a keystroke (Esc), so that every key ends the programs.
std::vector<std::uint16_t> keystrokes_of(std::string_view bytes, bool cp437);

}  // namespace host::terminal
