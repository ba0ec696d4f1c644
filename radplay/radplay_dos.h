// The program of RADPLAY.COM, radplay for DOS, on the real machine (dos/main_radplay.cpp) or on
// the emulated PC (the tests):
//
//   RADPLAY FILE
//
// It reads the module with DOS's file calls (a device, such as NUL or CON, is refused unread),
// checks it as radplay does (the same faults in the same words), plays it on the AdLib card at
// 388h with the player the loader uses, shows the file's name, the module's (its description's
// first line) and where the player is on the text screen, and stops at a key, which it takes. A
// line longer than a row of the screen goes on, indented, on the next. Every ending goes
// through the exit chain: the chip silenced, the timer given back. Exit code 0; 1 when the file
// cannot be read or is not a module that plays, or no AdLib card answers; 2 when the command
// line names no file or more than one.
#pragma once

#include <cstdint>

struct RadplayDos {
  const char* command_line;  // what follows the program's name, NUL-terminated
  std::uint8_t* buffer;      // where the module goes
  std::uint16_t capacity;    // its room in bytes, 1 or more
};
extern RadplayDos radplay_dos;

void radplay_dos_reset_globals();
void radplay_dos_main();
