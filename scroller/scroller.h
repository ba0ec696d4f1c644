// The scroller program: start-up, the intro sweep, the frame loop and the exit text.
#pragma once

#include <cstdint>

#include "console/text.h"
#include "vga/vga.h"

// The colour index of the sweep lines; changed every frame from the message position.
inline constexpr std::uint8_t kLineColour = 100;

struct ScrollerState {
  Palette SavedTextPalette;  // the DAC as the program found it, the fade-in's target at exit
  std::uint8_t saved_red, saved_green, saved_blue;  // colour 100 of the FontPalette
  LengthText ScrollMessage;
};
extern ScrollerState scroller;

// The message as the program shows it: the content's ScrollMessage.
LengthText build_scroll_message();

void scroller_reset_globals();
void scroller_main();
// The blocks scroller_main takes from the heap (the glyphs' pixels), in the order it takes them,
// each handed to `take` in bytes: a DOS start-up checks that they fit before the program touches
// the display.
void scroller_heap_blocks(void (*take)(std::uint16_t bytes));
