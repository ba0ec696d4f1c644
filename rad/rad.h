// The RAD music player's face to the program: install, play, stop, remove.
#pragma once

#include <cstdint>

// A RAD version 1 module held in memory by its owner and read in place.
struct RadModule {
  const std::uint8_t* bytes;
  std::uint16_t length;
};

// 0 plays, 1 no chip, 2 not installed, 3 bad signature, 4 bad version.
using RadStatus = std::uint8_t;

void rad_install();
RadStatus rad_play(const RadModule& module);
void rad_stop();
void rad_remove();
void rad_reset_globals();
