// The loader program: start-up, frame loop and exit, and the state it owns.
#pragma once

#include <cstdint>

#include "loader/strip.h"
#include "vga/vga.h"

struct LoaderState {
  std::uint32_t RandomSeed;
  ScreenBuffer BackgroundPage;
  ScreenBuffer WorkPage;
  std::uint16_t first_angle;   // grows by 4 a frame, modulo 360
  std::uint16_t second_angle;  // grows by 2 a frame, modulo 360
  StripScroll strip;
  StripRamp strip_ramp;  // set with the palette
};
extern LoaderState loader;

// One draw of the generator: a value in 0..n-1.
std::uint16_t random_below(std::uint16_t n);

void loader_reset_globals();
void loader_main();
// The blocks loader_main takes from the heap, in the order it takes them, each handed to `take`
// in bytes: a DOS start-up checks that they fit before the program touches the display.
void loader_heap_blocks(void (*take)(std::uint16_t bytes));
