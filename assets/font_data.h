// The scroller's glyph font and palette, as fontbuild makes them from font_glyphs.txt and
// font_palette.txt: the FontBlock, and the FontPalette stored right after it.
#pragma once

#include <cstdint>

#include "vga/vga.h"

// 20 header bytes, then 46 glyph records (code, width, height, width x height pixels).
inline constexpr std::uint16_t kFontBlockBytes = 24308;

struct FontImage {
  std::uint8_t block[kFontBlockBytes];  // the FontBlock
  Palette palette;                      // the FontPalette: (red, green, blue) per entry, 0-63
};
extern const FontImage FontData;
