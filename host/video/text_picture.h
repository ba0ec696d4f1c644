// The text screen as the VGA shows it in mode 03h, for the video: 80x25 cells of 9x16 dots, a
// picture of 720x400 that the display shows at 4:3, as it does the 320x200 of mode 13h.
#pragma once

#include <cstdint>

namespace host {

inline constexpr int kTextPictureWidth = 720;
inline constexpr int kTextPictureHeight = 400;

// The PC's 256 characters, 16 rows of 8 dots each (the left dot in bit 7), made by
// textfontbuild from a console font at build time.
extern const std::uint8_t kTextFont[256][16];

// Draws a text screen (80x25 character/attribute pairs) into 720x400 DAC indices: each
// character's dots in its foreground colour, the rest of its cell in its background colour
// (attribute bits 4-6; bit 7, which blinks on the VGA, is left out, as the other forms of the
// text screen leave it), both through the attribute controller's default registers. The ninth
// column of a cell is the background, but for the line-drawing characters C0h-DFh, whose
// eighth column it repeats so that their lines join, as the VGA draws them.
void draw_text_picture(const std::uint8_t* text, std::uint8_t* picture);

}  // namespace host
